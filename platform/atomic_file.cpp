#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/file_lock.h"

namespace platform {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// Leaves room for "." + the marker + the random part within a 255-byte name.
constexpr std::size_t kNameBytesInTemp = 200;
constexpr std::string_view kTempMarker = ".corvane-";
constexpr std::size_t kRandomChars = 8;
// On a file system without locks, a temporary file unchanged for this long
// belongs to a writer that died.
constexpr time_t kStaleSecs = 3600;
constexpr int kTempAttempts = 64;
constexpr mode_t kFallbackUmask = 022;

std::string os_text(int error) { return std::generic_category().message(error); }

// The process's umask, read without changing it (umask(2) would, for every
// thread at once); Linux shows it in /proc since 4.7.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return kFallbackUmask;
}

std::string random_suffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomChars] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the exclusive create still refuses a name in use
    got += static_cast<std::size_t>(n);
  }
  std::string out(sizeof bytes, 'x');
  for (std::size_t i = 0; i < sizeof bytes; ++i) out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  return out;
}

// Whether name has the temporary name pattern of the header.
bool is_temporary_name(std::string_view name) {
  constexpr std::size_t kTail = kTempMarker.size() + kRandomChars;
  if (name.size() < 2 + kTail || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTail);
  if (!tail.starts_with(kTempMarker)) return false;
  return std::ranges::all_of(tail.substr(kTempMarker.size()),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporary file `name` of the folder when it is a regular file
// of this user whose writer is gone: its lock can be taken (a writer holds
// it from just after creating the file), or, where the file system has no
// such locks, it is more than kStaleSecs old.
void remove_if_stale(int folder_fd, const char* name, time_t now) {
  struct stat info {};
  if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
  const UniqueFd file(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file || ::fstat(file.get(), &opened) != 0 || !same_file(opened, info)) return;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EINTR || now - info.st_mtime <= kStaleSecs) return;
  }
  ::unlinkat(folder_fd, name, 0);
}

// Removes the temporary files that dead writers left in the folder (see the
// header), and with depth > 0 in the folders below it too; a file or folder
// that cannot be looked at or removed is left alone.
void sweep(int folder_fd, int depth) {
  UniqueFd listing_fd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd.get()), ::closedir);
  if (!listing) return;
  listing_fd.release();  // the listing owns it now
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (is_temporary_name(name)) {
      remove_if_stale(folder_fd, entry->d_name, now);
    } else if (depth > 0 && name != "." && name != ".." && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
      const UniqueFd below(::openat(folder_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (below) sweep(below.get(), depth - 1);
    }
  }
}

// Takes the writer's lock on the temporary file it has just created as
// `name`, and answers whether the file is still there: a sweep may have
// taken the lock first and removed it, and removes only files whose lock
// it holds.  Where the file system has no such locks, the file's age keeps
// it from sweeps instead.
bool hold(int folder_fd, const std::string& name, int file_fd) {
  if (lock_exclusive(file_fd) != 0) return true;
  struct stat by_fd {};
  struct stat by_name {};
  return ::fstat(file_fd, &by_fd) == 0 && ::fstatat(folder_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(by_fd, by_name);
}

bool is_single_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::expected<void, std::string> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<AtomicFile, std::string> AtomicFile::create(const std::filesystem::path& target) {
  const std::string name = target.filename().native();
  if (!is_single_name(name)) return std::unexpected(os_text(EISDIR));
  const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
  const UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(os_text(errno));
  return create_in(folder.get(), name);
}

std::expected<AtomicFile, std::string> AtomicFile::create_in(int dir_fd, std::string_view name) {
  if (!is_single_name(name)) return std::unexpected(os_text(EISDIR));
  UniqueFd folder(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!folder) return std::unexpected(os_text(errno));
  const std::string target(name);

  mode_t mode = 0666 & ~process_umask();
  struct stat existing {};
  if (::fstatat(folder.get(), target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(os_text(EISDIR));
    if (S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::unexpected(os_text(errno));
  }

  sweep(folder.get(), 0);
  const std::string stem = "." + target.substr(0, kNameBytesInTemp) + std::string(kTempMarker);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string temp = stem + random_suffix();
    UniqueFd file(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      if (errno != EEXIST) return std::unexpected(os_text(errno));
      continue;
    }
    // The lock lives in the open file, so a second descriptor of it keeps
    // the lock after file_ is closed and until the rename.
    UniqueFd lock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock) {
      const int error = errno;
      ::unlinkat(folder.get(), temp.c_str(), 0);
      return std::unexpected(os_text(error));
    }
    if (!hold(folder.get(), temp, lock.get())) continue;  // lost to a sweep: try another name
    return AtomicFile(std::move(folder), target, std::move(temp), std::move(file), std::move(lock), mode);
  }
  return std::unexpected(os_text(EEXIST));
}

AtomicFile::AtomicFile(UniqueFd folder, std::string name, std::string temp_name, UniqueFd file, UniqueFd lock,
                       mode_t mode)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      temp_name_(std::move(temp_name)),
      file_(std::move(file)),
      lock_(std::move(lock)),
      mode_(mode) {
  buffer_.reserve(kBufferBytes);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      file_(std::move(other.file_)),
      lock_(std::move(other.lock_)),
      mode_(other.mode_),
      buffer_(std::move(other.buffer_)),
      size_(other.size_),
      closed_(std::exchange(other.closed_, "file moved")) {}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  file_.close();
  if (!temp_name_.empty()) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
  temp_name_.clear();
  lock_.close();
}

std::expected<void, std::string> AtomicFile::fail(std::string cause) {
  discard();
  closed_ = "an earlier write failed: " + cause;
  return std::unexpected(std::move(cause));
}

std::expected<void, std::string> AtomicFile::check_open() const {
  if (!closed_.empty()) return std::unexpected(closed_);
  return {};
}

std::expected<void, std::string> AtomicFile::flush() {
  if (buffer_.empty()) return {};
  auto written = write_all(file_.get(), buffer_.data(), buffer_.size());
  buffer_.clear();
  if (!written) return fail(written.error());
  return {};
}

std::expected<void, std::string> AtomicFile::write(const void* data, std::size_t size) {
  if (auto open = check_open(); !open) return open;
  const char* bytes = static_cast<const char*>(data);
  size_ += size;
  if (buffer_.size() + size <= kBufferBytes) {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return {};
  }
  if (auto flushed = flush(); !flushed) return flushed;
  if (size < kBufferBytes) {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return {};
  }
  if (auto written = write_all(file_.get(), bytes, size); !written) return fail(written.error());
  return {};
}

std::expected<void, std::string> AtomicFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
  if (auto open = check_open(); !open) return open;
  if (offset > size_ || size > size_ - offset) return std::unexpected(os_text(EINVAL));
  if (auto flushed = flush(); !flushed) return flushed;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(file_.get(), bytes, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_text(errno));
    }
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> AtomicFile::commit() {
  if (auto open = check_open(); !open) return open;
  if (auto flushed = flush(); !flushed) return flushed;
  if (::fchmod(file_.get(), mode_) != 0 || ::fsync(file_.get()) != 0) return fail(os_text(errno));
  if (!file_.close()) return fail(os_text(errno));
  if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), name_.c_str()) != 0) return fail(os_text(errno));
  temp_name_.clear();
  lock_.close();
  closed_ = "file already committed";
  // The rename is done; a folder that cannot be synced (some file systems
  // refuse) only weakens what a power cut may undo.
  ::fsync(folder_.get());
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& folder, int depth) {
  const UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top) sweep(top.get(), depth);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view contents) {
  auto file = AtomicFile::create(target);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(contents); !written) return written;
  return file->commit();
}

}  // namespace platform
