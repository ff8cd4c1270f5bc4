#include "desktop/commands/protected_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "desktop/commands/app_state.h"
#include "desktop/commands/output_folders.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibrary = "the song library";
constexpr const char* kLibrarySong = "a song of the library";

// Beside the database SQLite keeps the write-ahead log and its index, and,
// outside WAL mode, the rollback journal; replacing one loses the changes
// it holds, and anything else by one of these names stops every open.
constexpr const char* kLibrarySuffixes[] = {"", "-wal", "-shm", "-journal"};

// The path as the file system reaches it: absolute, the links of its
// existing part resolved, "." and ".." folded, no trailing separator.  The
// lexical form when the existing part cannot be resolved.
fs::path normalised(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path result = fs::weakly_canonical(absolute, ec);
  if (ec) result = absolute.lexically_normal();
  if (result.filename().empty() && result != result.root_path()) result = result.parent_path();
  return result;
}

// The target as each rule needs it, looked at once.
struct Target {
  fs::path path;  // normalised
  bool exists = false;
  struct stat info {};
};

// Whether the file at kept is the target: the same file where both exist,
// else the same normalised path.
bool same_file(const Target& target, const fs::path& kept) {
  struct stat info {};
  if (target.exists && ::stat(kept.c_str(), &info) == 0) {
    return info.st_dev == target.info.st_dev && info.st_ino == target.info.st_ino;
  }
  return normalised(kept) == target.path;
}

// Whether folder is a proper parent of path (both normalised), by whole
// components.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

std::string shown(const fs::path& out) {
  return platform::unicode::excerpt(platform::unicode::printable(out.native()));
}

std::unexpected<std::string> refused(std::string_view key, std::string_view what, const fs::path& out) {
  return std::unexpected(std::string(key) + " is " + std::string(what) + ", not overwritten: " + shown(out));
}

}  // namespace

ProtectedFiles ProtectedFiles::of_state(AppState& state) {
  ProtectedFiles files;
  {
    const auto library = state.library.lock_safe();
    if (library->has_value()) {
      const std::string& db = (*library)->db_path();
      for (const char* suffix : kLibrarySuffixes) {
        files.library_files_.push_back(normalised(db + suffix));
      }
      struct stat folder {};
      if (::stat(files.library_files_.front().parent_path().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
        files.library_folder_ = Folder{folder.st_dev, folder.st_ino};
      }
      // A library that cannot be read names no songs: its failure (a full
      // disk, say) is no reason to refuse an export, which then says what
      // really stops it.
      if (auto songs = (*library)->list_song_paths()) files.library_songs_.assign(songs->begin(), songs->end());
    }
  }
  for (auto [slot, what] :
       {std::pair{&state.slot_a, "the song in slot a"}, std::pair{&state.slot_b, "the song in slot b"}}) {
    const SharedAnalysis song = take_analysis(*slot);
    if (song && song->source_path) files.slot_songs_.push_back({*song->source_path, what});
  }
  return files;
}

void ProtectedFiles::add(fs::path path, std::string what) { added_.push_back({std::move(path), std::move(what)}); }

// Walks the normalised path from its root: where a folder on the way
// exists and is the library's folder, the next name may not be one of the
// library's.  Past the first folder that does not exist nothing can be the
// library's folder, and a folder made later on the way is new, so the walk
// stops there.  The normalised form has no "." or ".." and no link in its
// existing part, so each prefix looked at is a folder the write passes.
ProtectedFiles::Meeting ProtectedFiles::meets_library_names(const fs::path& path) const {
  if (!library_folder_) return Meeting::None;
  fs::path folder = path.root_path();
  const fs::path relative = path.relative_path();
  const std::vector<fs::path> names(relative.begin(), relative.end());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    struct stat info {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return Meeting::None;
    if (S_ISDIR(info.st_mode) && info.st_dev == library_folder_->device && info.st_ino == library_folder_->inode &&
        std::ranges::any_of(library_files_,
                            [&](const fs::path& file) { return file.filename().native() == names[i].native(); })) {
      return i + 1 == names.size() ? Meeting::Target : Meeting::OnTheWay;
    }
    folder /= names[i];
  }
  return Meeting::None;
}

std::expected<void, std::string> ProtectedFiles::check(std::string_view key, const fs::path& out) const {
  Target target;
  target.path = normalised(out);
  target.exists = ::stat(out.c_str(), &target.info) == 0;
  const auto in_the_way = [&] {
    return std::unexpected(std::string(key) + " is in the way of the song library, not written: " + shown(out));
  };
  for (const fs::path& file : library_files_) {
    if (same_file(target, file)) return refused(key, kLibrary, out);
    if (inside(target.path, file)) return in_the_way();
  }
  switch (meets_library_names(target.path)) {
    case Meeting::Target:
      return refused(key, kLibrary, out);
    case Meeting::OnTheWay:
      return in_the_way();
    case Meeting::None:
      break;
  }
  for (const auto* files : {&added_, &slot_songs_}) {
    for (const File& file : *files) {
      if (same_file(target, file.path)) return refused(key, file.what, out);
    }
  }
  for (const fs::path& song : library_songs_) {
    if (same_file(target, song)) return refused(key, kLibrarySong, out);
  }
  return {};
}

std::expected<void, std::string> ProtectedFiles::clear_for_writing(std::string_view key, const fs::path& out) const {
  auto cleared = check(key, out);
  if (cleared) remember_output_folder(out.parent_path());
  return cleared;
}

}  // namespace desktop::commands
