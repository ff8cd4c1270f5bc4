#include "desktop/shell/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/beneath.h"
#include "platform/regular_file.h"

namespace desktop::shell {
namespace fs = std::filesystem;
namespace {

std::string write_error(const fs::path& path, std::string_view cause) {
  return "failed to write " + path.string() + ": " + std::string(cause);
}

// The errors that say nothing is there: a missing entry, or a file where a
// folder on the way should be.
bool is_absence(int error) { return error == ENOENT || error == ENOTDIR; }

// The folder a link-free open (open_beneath, open_without_links, asked for
// O_PATH only) reached, to walk on from or act inside.  Not asking for
// O_DIRECTORY keeps a link at the last component an ELOOP (O_DIRECTORY
// would call it ENOTDIR, as if nothing were there); anything else than a
// folder is ENOTDIR.  O_PATH opens nothing itself, so a FIFO cannot block.
std::expected<platform::UniqueFd, int> as_folder(std::expected<platform::UniqueFd, std::error_code> opened) {
  if (!opened) return std::unexpected(opened.error().value());
  struct stat info {};
  if (::fstat(opened->get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
  return std::move(*opened);
}

std::expected<platform::UniqueFd, int> open_folder(const fs::path& path) {
  return as_folder(platform::open_without_links(path, O_PATH));
}

struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

std::string read_error(const fs::path& path, std::string_view cause) {
  return "failed to read " + path.string() + ": " + std::string(cause);
}

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  auto contents = platform::read_regular_file(path, platform::Links::Refuse);
  if (!contents) return std::unexpected(read_error(path, contents.error()));
  return contents;
}

std::expected<void, std::string> write_whole_file(const fs::path& path, std::string_view contents) {
  // The folder is opened the way the file would be read, every component a
  // real folder, and the file is then made inside that very folder.
  auto folder = platform::open_without_links(path.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(write_error(path, folder.error().message()));
  auto file = platform::AtomicFile::create_in(folder->get(), path.filename().native());
  if (!file) return std::unexpected(write_error(path, file.error()));
  if (auto written = file->write(contents); !written) return std::unexpected(write_error(path, written.error()));
  if (auto committed = file->commit(); !committed) return std::unexpected(write_error(path, committed.error()));
  return {};
}

std::expected<std::vector<std::string>, std::string> read_lines(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(text.error());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::size_t stop = end;
    if (stop > start && end < text->size() && (*text)[stop - 1] == '\r') --stop;
    lines.emplace_back(*text, start, stop - start);
    start = end + 1;
  }
  return lines;
}

std::expected<bool, std::string> path_exists(const fs::path& path) {
  // The parent is reached through real folders only and the last component
  // looked at where it is, so neither answers for a place outside.
  int error = 0;
  if (auto folder = open_folder(path.parent_path()); !folder) {
    error = folder.error();
  } else if (struct stat info{}; ::fstatat(folder->get(), path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return true;
  } else {
    error = errno;
  }
  if (is_absence(error)) return false;
  return std::unexpected("failed to check " + path.string() + ": " + std::generic_category().message(error));
}

std::expected<void, std::string> make_folder(const fs::path& path, bool recursive) {
  auto fail = [&](int error) {
    return std::unexpected("failed to make folder " + path.string() + ": " + std::generic_category().message(error));
  };
  if (!recursive) {
    auto parent = open_folder(path.parent_path());
    if (!parent) return fail(parent.error());
    if (::mkdirat(parent->get(), path.filename().c_str(), 0777) != 0) return fail(errno);
    return {};
  }
  // One component at a time from the root, each made (when missing) inside
  // the folder opened just before, and opened again without following a
  // link: a folder swapped in meanwhile fails the walk.
  auto at = open_folder(path.root_path());
  if (!at) return fail(at.error());
  for (const fs::path& part : path.relative_path()) {
    auto next = as_folder(platform::open_beneath(at->get(), part, O_PATH));
    if (!next && next.error() == ENOENT) {
      if (::mkdirat(at->get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
      next = as_folder(platform::open_beneath(at->get(), part, O_PATH));
    }
    if (!next) return fail(next.error());
    at = std::move(next);
  }
  return {};
}

std::expected<std::vector<FolderEntry>, std::string> list_folder(const fs::path& path) {
  auto fail = [&](int error) {
    return std::unexpected("failed to read folder " + path.string() + ": " + std::generic_category().message(error));
  };
  auto folder = open_folder(path);
  if (!folder) return fail(folder.error());
  // Opened for reading through the folder's own handle, not its name again.
  platform::UniqueFd readable(::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return fail(errno);
  // The stream takes the descriptor over and closes it.
  const std::unique_ptr<DIR, CloseFolder> stream(::fdopendir(readable.get()));
  if (!stream) return fail(errno);
  readable.release();

  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Looked at within the opened folder, a link as itself.
    struct stat info {};
    if (::fstatat(::dirfd(stream.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return fail(errno);
    }
    entries.push_back({std::string(name), S_ISDIR(info.st_mode), S_ISREG(info.st_mode), S_ISLNK(info.st_mode)});
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace desktop::shell
