#include "desktop/commands/protected_files.h"

#include <sys/stat.h>

#include "desktop/commands/app_state.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibrary = "the song library";

}  // namespace

ProtectedFiles ProtectedFiles::of_library(AppState& state) {
  ProtectedFiles files;
  const auto library = state.library.lock_safe();
  if (library->has_value()) {
    const std::string& db = (*library)->db_path();
    // SQLite keeps the write-ahead log and its index beside the database;
    // replacing either loses the changes they hold.
    for (const char* suffix : {"", "-wal", "-shm"}) files.add(db + suffix, kLibrary);
  }
  return files;
}

void ProtectedFiles::add(fs::path path, std::string what) { files_.push_back({std::move(path), std::move(what)}); }

void ProtectedFiles::add_slot_songs(AppState& state) {
  for (auto [slot, what] : {std::pair{&state.slot_a, "the song in slot a"}, std::pair{&state.slot_b, "the song in slot b"}}) {
    const SharedAnalysis song = take_analysis(*slot);
    if (song && song->source_path) add(*song->source_path, what);
  }
}

std::expected<void, std::string> ProtectedFiles::check(std::string_view key, const fs::path& out) const {
  struct stat target {};
  if (::stat(out.c_str(), &target) != 0) return {};  // nothing there to lose
  for (const File& file : files_) {
    struct stat kept {};
    if (::stat(file.path.c_str(), &kept) != 0) continue;
    if (kept.st_dev == target.st_dev && kept.st_ino == target.st_ino) {
      return std::unexpected(std::string(key) + " is " + file.what + ", not overwritten: " +
                             platform::unicode::excerpt(platform::unicode::printable(out.native())));
    }
  }
  return {};
}

}  // namespace desktop::commands
