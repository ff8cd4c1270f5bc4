/*
 * Decides whether a requested path falls inside the allowed folders or among the picked files and
 * folders. Roots, picks and requests all go through canonical_path first, so matching compares
 * like with like. The roots are settled in the constructor and read without a lock; the picked
 * sets can grow at any time and are touched only under picked_mutex_.
 */
#include "desktop/shell/file_scope.h"

#include <algorithm>

namespace desktop::shell {
namespace fs = std::filesystem;

std::optional<fs::path> canonical_path(std::string_view path) {
  // A NUL would cut the path short in every system call while the matcher
  // still saw the whole text.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path given(path);
  if (!given.is_absolute()) return std::nullopt;
  std::error_code error;
  fs::path result = fs::weakly_canonical(given, error);
  if (error) return std::nullopt;
  // weakly_canonical keeps a trailing separator ("/a/b/" -> "/a/b/").
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

bool path_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

FileScope::FileScope(const std::vector<fs::path>& roots) {
  for (const fs::path& root : roots) {
    auto canonical = canonical_path(root.native());
    if (!canonical || *canonical == canonical->root_path()) continue;
    // Different spellings of one folder are kept once: "/tmp" and "/tmp/" both become "/tmp".
    if (std::find(roots_.begin(), roots_.end(), *canonical) == roots_.end()) {
      roots_.push_back(std::move(*canonical));
    }
  }
}

void FileScope::allow_file(const fs::path& file) {
  // Resolved at the time of the pick, so picking a link allows the file it points to then. This
  // happens before the lock is taken, which keeps disk access out of the locked section.
  auto canonical = canonical_path(file.native());
  if (!canonical) return;
  std::lock_guard lock(picked_mutex_);
  picked_files_.insert(std::move(*canonical));
}

void FileScope::allow_folder(const fs::path& folder) {
  auto canonical = canonical_path(folder.native());
  if (!canonical) return;
  std::lock_guard lock(picked_mutex_);
  picked_folders_.insert(std::move(*canonical));
}

std::expected<fs::path, std::string> FileScope::resolve(std::string_view path) const {
  auto forbidden = [&] { return std::unexpected("forbidden path: " + std::string(path)); };
  auto canonical = canonical_path(path);
  if (!canonical) return forbidden();
  for (const fs::path& root : roots_) {
    if (path_within(*canonical, root)) return *canonical;
  }
  std::lock_guard lock(picked_mutex_);
  // Only the direct parent is looked up: with "/m" picked, "/m/a.txt" passes, but "/m/sub/a.txt"
  // has the parent "/m/sub" and is refused.
  if (picked_files_.contains(*canonical) || picked_folders_.contains(*canonical) ||
      picked_folders_.contains(canonical->parent_path())) {
    return *canonical;
  }
  return forbidden();
}

}  // namespace desktop::shell
