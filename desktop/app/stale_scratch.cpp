/*
 * Sweeps in a fixed order: the program's data and cache folders, the temp dir with matching
 * folders in it, the remembered output folders, then the export scratch.
 */
#include "desktop/app/stale_scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "desktop/commands/exports.h"
#include "desktop/commands/output_folders.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/locations.h"

namespace desktop {

void remove_stale_scratch() {
  namespace locations = platform::locations;
  for (const auto& folder : {locations::app_folder(), locations::app_data_folder(), locations::app_cache_folder(),
                             locations::cache_data_folder()}) {
    if (folder) platform::remove_stale_temporaries(*folder);
  }
  const std::filesystem::path temp = platform::temp_dir();
  platform::remove_stale_temporaries(temp, 0);
  // A temp dir that cannot be opened gives an end iterator here, so the loop is skipped and the
  // sweep goes on.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    if (!entry.path().filename().string().starts_with("corvane")) continue;
    struct stat info {};
    // lstat does not follow links, so a link named "corvane-x" fails S_ISDIR instead of leading
    // the sweep into its target.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    platform::remove_stale_temporaries(entry.path());
  }
  for (const auto& folder : commands::remembered_output_folders()) platform::remove_stale_temporaries(folder, 0);
  platform::remove_ended_runs_temp_dirs(commands::kExportScratchPrefix);
}

}  // namespace desktop
