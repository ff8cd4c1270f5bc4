#include "session/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace session {
namespace {

// The part of the target's name kept in the temporary name: with the dot,
// the random part and ".tmp" it stays well under the usual 255 bytes.
constexpr std::size_t kMaxStem = 200;

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting what close reports (a delayed write error).
  std::expected<void, std::error_code> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(last_error());
    return {};
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename has consumed it.
class TemporaryName {
 public:
  explicit TemporaryName(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

std::expected<void, std::error_code> write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The file that a write to path replaces: path itself, or the end of its
// chain of symbolic links.
std::expected<std::filesystem::path, std::error_code> final_target(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
  std::filesystem::path target = path;
  // A loop of links ends with ELOOP from the system, as any open would.
  for (int hops = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++hops) {
    if (hops == 40) return std::unexpected(std::error_code(ELOOP, std::system_category()));
    const auto next = std::filesystem::read_symlink(target, ec);
    if (ec) return std::unexpected(ec);
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

std::string random_suffix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < 12; ++i) s += kDigits[digit(device)];
  return s;
}

}  // namespace

std::expected<void, std::error_code> replace_file_contents(const std::filesystem::path& path,
                                                           std::string_view contents) {
  const auto target = final_target(path);
  if (!target) return std::unexpected(target.error());
  const std::filesystem::path folder = target->has_parent_path() ? target->parent_path() : ".";

  // The old file's permission bits carry over; a new file gets the usual
  // 0666 less the umask that open applies.
  struct stat old {};
  const bool existed = ::stat(target->c_str(), &old) == 0;

  // The temporary name must stay within the system's name length however
  // long the target's name is.
  std::string stem = target->filename().string();
  if (stem.size() > kMaxStem) stem.resize(kMaxStem);
  int fd = -1;
  std::filesystem::path temporary;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = folder / ("." + stem + "." + random_suffix() + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 8)) return std::unexpected(last_error());
  }
  Descriptor file(fd);
  TemporaryName name(temporary);

  if (existed && ::fchmod(file.get(), old.st_mode & 07777) != 0) return std::unexpected(last_error());
  if (auto r = write_all(file.get(), contents); !r) return r;
  if (::fsync(file.get()) != 0) return std::unexpected(last_error());
  if (auto r = file.close(); !r) return r;
  if (::rename(name.path().c_str(), target->c_str()) != 0) return std::unexpected(last_error());
  name.release();

  // The rename is durable once the folder is synced.  The new contents are
  // in place either way, so a folder that cannot be synced is no failure.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace session
