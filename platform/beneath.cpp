#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

std::unexpected<std::error_code> failure(int error) {
  return std::unexpected(std::error_code(error, std::generic_category()));
}

// The components to open in turn, "." and empty ones dropped; nothing for
// an absolute path or one with "..".
std::expected<std::vector<std::string>, std::error_code> components(const std::filesystem::path& relative) {
  if (relative.is_absolute() || relative.has_root_directory()) return failure(EXDEV);
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") return failure(EXDEV);
    parts.push_back(name);
  }
  return parts;
}

// A descriptor opened with O_PATH | O_NOFOLLOW on a link holds the link
// itself instead of failing; such a result counts as the link it is.
std::expected<UniqueFd, std::error_code> refuse_link_handle(UniqueFd fd, int flags) {
  if ((flags & O_PATH) == 0) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure(errno);
  if (S_ISLNK(info.st_mode)) return failure(ELOOP);
  return fd;
}

}  // namespace

namespace detail {

std::expected<UniqueFd, std::error_code> open_beneath_by_walk(int dir_fd, const std::filesystem::path& relative,
                                                              int flags, mode_t mode) {
  auto parts = components(relative);
  if (!parts) return std::unexpected(parts.error());
  if (parts->empty()) parts->push_back(".");
  UniqueFd folder;
  int at = dir_fd;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    const char* name = (*parts)[i].c_str();
    const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      // O_PATH | O_NOFOLLOW stops at a link with ENOTDIR; name it for what it is.
      struct stat info {};
      if (error == ENOTDIR && ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        error = ELOOP;
      }
      return failure(error);
    }
    folder = UniqueFd(fd);
    at = fd;
  }
  const int fd = ::openat(at, parts->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failure(errno);
  return refuse_link_handle(UniqueFd(fd), flags);
}

}  // namespace detail

std::expected<UniqueFd, std::error_code> open_beneath(int dir_fd, const std::filesystem::path& relative, int flags,
                                                      mode_t mode) {
  auto parts = components(relative);
  if (!parts) return std::unexpected(parts.error());
  std::string joined;
  for (const auto& part : *parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  const char* name = joined.empty() ? "." : joined.c_str();

  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
  if (fd >= 0) return refuse_link_handle(UniqueFd(static_cast<int>(fd)), flags);
  if (errno == ENOSYS || errno == EPERM) return detail::open_beneath_by_walk(dir_fd, name, flags, mode);
  return failure(errno);
}

std::expected<UniqueFd, std::error_code> open_without_links(const std::filesystem::path& absolute, int flags,
                                                            mode_t mode) {
  if (!absolute.is_absolute()) return failure(EXDEV);
  const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return failure(errno);
  const UniqueFd root_fd(root);
  return open_beneath(root_fd.get(), absolute.relative_path(), flags, mode);
}

}  // namespace platform
