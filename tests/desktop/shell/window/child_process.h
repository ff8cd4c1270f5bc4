// Long-running helper programs of the window tests (the X server, the
// WebDriver server), ended when their handle goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell_test {

class ChildProcess {
 public:
  // Starts argv with the parent's environment plus `env`.  When
  // `inherited_fd` is given it is passed to the child as file descriptor 3.
  // Its standard output and error go to `log_path` when given, else are
  // discarded.
  static std::expected<ChildProcess, std::string> start(const std::vector<std::string>& argv,
                                                        const std::map<std::string, std::string>& env,
                                                        std::optional<int> inherited_fd = std::nullopt,
                                                        const std::string& log_path = {});

  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  // Asks the child to end (SIGTERM), waits up to two seconds, then kills it.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // True while the child has not exited.
  bool running();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// Reads a line from `fd` within `timeout`; nullopt on timeout or end of file.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_local_port();

}  // namespace shell_test
