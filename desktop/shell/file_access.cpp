#include "desktop/shell/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace desktop::shell {
namespace fs = std::filesystem;
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that a deferred write may surface.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string read_error(const fs::path& path, std::string_view cause) {
  return "failed to read " + path.string() + ": " + std::string(cause);
}

std::string write_error(const fs::path& path, std::string_view cause) {
  return "failed to write " + path.string() + ": " + std::string(cause);
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(read_error(path, std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(read_error(path, std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(read_error(path, "not a regular file"));

  std::string contents;
  contents.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(path, std::strerror(errno)));
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

std::expected<void, std::string> write_whole_file(const fs::path& path, std::string_view contents) {
  if (!path.has_filename()) return std::unexpected(write_error(path, "not a file path"));
  mode_t mode = 0644;
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(write_error(path, "is a folder"));
    if (S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  }

  std::string temp_name = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> temp_buffer(temp_name.begin(), temp_name.end());
  temp_buffer.push_back('\0');
  Fd fd(::mkostemp(temp_buffer.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(write_error(path, std::strerror(errno)));
  const std::string temp_path(temp_buffer.data());

  auto fail = [&](std::string cause) -> std::expected<void, std::string> {
    ::unlink(temp_path.c_str());
    return std::unexpected(write_error(path, cause));
  };

  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd.get(), contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return fail(std::strerror(errno));
  if (!fd.close()) return fail(std::strerror(errno));
  if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace desktop::shell
