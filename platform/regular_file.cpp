/*
 * Opens files in non-blocking mode, asks fstat what the descriptor really is, and only then hands
 * it out, switched back to blocking. A look at the name beforehand spares a FIFO or device even
 * the open, except under Links::Refuse, where fstat alone judges the type. read_regular_file
 * builds on open_regular_file and passes its errors on. Failures travel as cause text without the
 * path, so callers add the name.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/beneath.h"

namespace platform {
namespace {

std::unexpected<std::string> os_failure(int error) { return std::unexpected(std::generic_category().message(error)); }

// O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Without O_TRUNC, a file refused after the open keeps its contents. O_NOFOLLOW makes the open
// fail if a link takes the name after the lstat.
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Clears O_NONBLOCK, which only kept the open itself from waiting.
std::expected<void, std::string> blocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first; otherwise
  // O_APPEND would be lost.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return os_failure(errno);
  return {};
}

}  // namespace

std::expected<UniqueFd, std::string> open_regular_file(const std::filesystem::path& path, Links links) {
  UniqueFd fd;
  if (links == Links::Follow) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return os_failure(errno);
    if (!S_ISREG(named.st_mode)) return std::unexpected(std::string(kNotRegularFile));
    fd = UniqueFd(::open(path.c_str(), kReadFlags));
    if (!fd) return os_failure(errno);
  } else {
    auto opened = open_without_links(path, kReadFlags);
    if (!opened) return os_failure(opened.error().value());
    fd = std::move(*opened);
  }
  // The name may have been swapped between the stat and the open: the
  // descriptor decides.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return os_failure(errno);
  if (!S_ISREG(opened.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  if (auto cleared = blocking(fd.get()); !cleared) return std::unexpected(std::move(cleared.error()));
  return fd;
}

std::expected<UniqueFd, std::string> open_own_file_for_append(const std::filesystem::path& path, mode_t mode) {
  // Looked at first, so that a FIFO or a device is never even opened; the
  // descriptor decides in the end, as the name may change in between.
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0) {
    if (S_ISLNK(named.st_mode)) return os_failure(ELOOP);
    if (S_ISDIR(named.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(named.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  } else if (errno != ENOENT) {
    return os_failure(errno);
  }
  UniqueFd fd(::open(path.c_str(), kAppendFlags, mode));
  if (!fd) return os_failure(errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return os_failure(errno);
  if (!S_ISREG(opened.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  if (opened.st_nlink > 1) return std::unexpected(std::string(kLinkedFile));
  if (opened.st_uid != ::geteuid()) return std::unexpected(std::string(kNotOwnFile));
  if (auto cleared = blocking(fd.get()); !cleared) return std::unexpected(std::move(cleared.error()));
  return fd;
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, Links links) {
  auto fd = open_regular_file(path, links);
  if (!fd) return std::unexpected(std::move(fd.error()));
  std::string contents;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    // The end is found by reading, not from a size taken earlier; an empty file gives an empty
    // string.
    if (n == 0) return contents;
    if (n < 0) {
      // A signal before any byte arrived only repeats the read; other errors drop what was
      // gathered.
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform
