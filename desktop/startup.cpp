/*
 * Builds the application's default paths below the platform's data folder, with fixed fallbacks,
 * and makes a file's parent folders on request.
 */
#include "desktop/startup.h"

#include <system_error>

#include "platform/dirs.h"
#include "platform/unicode.h"

namespace desktop {

std::string library_db_path() {
  const auto data = platform::data_dir();
  if (!data) return "library.db";
  const std::string path = (*data / kAppFolder / "library.db").string();
  return platform::unicode::is_valid_utf8(path) ? path : "library.db";
}

std::filesystem::path watch_folder_path() {
  const auto data = platform::data_dir();
  if (!data) return "/tmp/corvane-watch";
  return *data / kAppFolder / "watch";
}

void create_parent_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  // A bare name such as "library.db" has an empty parent path, so there is no folder to create.
  if (const auto parent = path.parent_path(); !parent.empty()) std::filesystem::create_directories(parent, ignored);
}

}  // namespace desktop
