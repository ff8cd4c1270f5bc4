/*
 * Picks a start folder by asking xdg-user-dir first and falling back to the home folder, accepting
 * either only if it is absolute and exists.
 */
#include "desktop/shell/dialog_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/dirs.h"
#include "platform/process.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;

bool is_absolute_folder(const fs::path& path) {
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing.
  return path.is_absolute() && fs::is_directory(path, error);
}

}  // namespace

std::optional<std::string> dialog_start_folder() {
  platform::ProcessOptions options;
  options.stderr_mode = platform::Output::Discard;
  if (auto run = platform::run_process({"xdg-user-dir", "MUSIC"}, options); run && run->success()) {
    std::string folder = std::move(run->stdout_text);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
    // Empty or relative output fails this test and leads on to the home folder.
    if (is_absolute_folder(folder)) return folder;
  }
  if (auto home = platform::home_dir(); home && is_absolute_folder(*home)) return home->string();
  return std::nullopt;
}

}  // namespace desktop::shell
