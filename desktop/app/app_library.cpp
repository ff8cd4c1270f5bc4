#include "desktop/app/app_library.h"

#include "platform/locations.h"
#include "platform/unicode.h"

namespace desktop {

std::expected<SongLibrary, std::string> open_app_library(const std::string& db_path) {
  platform::locations::create_parent_folder(db_path);
  auto library = SongLibrary::open(db_path);
  if (!library) {
    return std::unexpected("Failed to initialize song library: " + library.error() + " (database file: " +
                           platform::unicode::printable(db_path) + ")");
  }
  return library;
}

}  // namespace desktop
