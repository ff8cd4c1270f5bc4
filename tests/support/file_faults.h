// File-system fixtures that show faults: special files that hang or never
// end a careless reader, a call run against a deadline so that a hang fails
// the test instead of the suite, and a file size limit that makes writes
// fail as on a full disk.  Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

// A FIFO at path, with no writer: a blocking open of it waits for ever.
inline void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
}

// The file of a UNIX socket at path (the socket is closed again; its file
// stays, and opening it fails).
inline void make_socket_file(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("bind: " + std::string(std::strerror(errno)));
}

// Takes in, on a thread of its own, whatever a writer stuck in opening the
// FIFO at path sends, so that the writer can finish and the test end.
inline void drain_fifo(const std::filesystem::path& path) {
  std::thread([path] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }).detach();
}

// Runs f on a thread of its own and gives its result, or nothing when it
// has not returned after `seconds` (the thread is then left behind, stuck,
// until the test program ends).
template <class F>
auto within_seconds(double seconds, F f) -> std::optional<decltype(f())> {
  using R = decltype(f());
  auto done = std::make_shared<std::promise<R>>();
  auto result = done->get_future();
  std::thread([done, f = std::move(f)]() mutable { done->set_value(f()); }).detach();
  if (result.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// While it lives, no file of this process may grow past `bytes`: a write
// beyond fails with EFBIG ("File too large"), as one fails on a full disk.
// SIGXFSZ, which would end the process instead, is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_signal_ = SIG_DFL;
};

}  // namespace testsupport
