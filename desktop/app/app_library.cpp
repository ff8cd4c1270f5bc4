#include "desktop/app/app_library.h"

#include <sys/stat.h>

#include <optional>

#include "platform/locations.h"
#include "platform/unicode.h"

namespace desktop {
namespace {

// The first of the library's files (the database, its "-wal", "-shm" and
// "-journal") whose name holds something SQLite cannot use as that file: a
// folder, a pipe, a device, a link to nothing.  Nothing when each is a
// file or absent, or cannot be looked at.
std::optional<std::string> in_the_way(const std::string& db_path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string path = db_path + suffix;
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) continue;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::expected<SongLibrary, std::string> open_app_library(const std::string& db_path) {
  platform::locations::create_parent_folder(db_path);
  auto library = SongLibrary::open(db_path);
  // Checked after the open too: a folder in place of the index ("-shm")
  // lets the library open but never write.
  const auto obstacle = in_the_way(db_path);
  if (library && !obstacle) return library;
  std::string cause = library ? std::string() : library.error();
  if (obstacle) {
    if (!cause.empty()) cause += "; ";
    cause += platform::unicode::printable(*obstacle) + " is in the way of the song library";
  }
  return std::unexpected("Failed to initialize song library: " + cause +
                         " (database file: " + platform::unicode::printable(db_path) + ")");
}

}  // namespace desktop
