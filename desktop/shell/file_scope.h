// Which local paths the page may touch.  Every requested path is made
// canonical before it is matched: links are resolved through the nearest
// existing parent and "." and ".." folded, so neither ".." nor a link can
// lead out of a scope.  Matching is by whole path components ("/tmp" does not
// cover "/tmpfoo").
//
// A resolved path is only a verdict on the path as it was: its user opens it
// again without following any link in any component (file_access.h, the
// local-file scheme), so a folder swapped for a link in between (another
// user racing a shared folder such as /tmp) fails the open instead of
// carrying it outside the scope.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::shell {

// The canonical form of an absolute path: links resolved as far as the path
// exists, the rest folded lexically, no trailing "/".  nullopt for a path
// that is empty, relative, holds a NUL byte, or cannot be resolved.  Reads
// the file system.
std::optional<std::filesystem::path> canonical_path(std::string_view path);

// True when `path` equals `root` or lies below it, comparing whole
// components.  Both must already be canonical.  Pure.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

class FileScope {
 public:
  // `roots`: folders allowed with everything below them.  Each is made
  // canonical here; roots that cannot be (relative, empty) are dropped, and
  // so is "/", which would allow every file.
  explicit FileScope(const std::vector<std::filesystem::path>& roots);

  FileScope(const FileScope&) = delete;
  FileScope& operator=(const FileScope&) = delete;

  // Allows one file the user picked in a dialog, for the rest of the run.
  // Safe from any thread.
  void allow_file(const std::filesystem::path& file);

  // Allows a folder the user picked and the entries directly inside it (not
  // deeper), for the rest of the run.  Safe from any thread.
  void allow_folder(const std::filesystem::path& folder);

  // The canonical form of `path` when it is inside a root, is an allowed
  // file, or is an allowed folder or directly inside one; otherwise the
  // error "forbidden path: " followed by `path` as given.  The result holds
  // no link, "." or "..", so it can be opened with platform::open_beneath's
  // link-free walk.  Safe from any thread; reads the file system to resolve
  // links.
  std::expected<std::filesystem::path, std::string> resolve(std::string_view path) const;

  const std::vector<std::filesystem::path>& roots() const { return roots_; }

 private:
  std::vector<std::filesystem::path> roots_;
  mutable std::mutex picked_mutex_;
  std::set<std::filesystem::path> picked_files_;
  std::set<std::filesystem::path> picked_folders_;
};

}  // namespace desktop::shell
