#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/beneath.h"

namespace platform {
namespace {

std::unexpected<std::string> os_failure(int error) {
  return std::unexpected(std::generic_category().message(error));
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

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
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return os_failure(errno);
  return fd;
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, Links links) {
  auto fd = open_regular_file(path, links);
  if (!fd) return std::unexpected(std::move(fd.error()));
  std::string contents;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n == 0) return contents;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform
