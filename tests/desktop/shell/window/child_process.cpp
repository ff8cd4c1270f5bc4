/*
 * Starts helper programs, owns their process ids, and supplies what is needed to talk to them:
 * reading a line from a descriptor and picking a port. ChildProcess::start prepares the
 * environment and descriptors and returns a handle holding the pid. running both asks for the
 * child's state and reaps it once it has ended, setting the pid to -1. The destructor polls
 * through the same call, so a child already reaped is not signalled again.
 */
#include "tests/desktop/shell/window/child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace shell_test {

std::expected<ChildProcess, std::string> ChildProcess::start(const std::vector<std::string>& argv,
                                                             const std::map<std::string, std::string>& env,
                                                             std::optional<int> inherited_fd,
                                                             const std::string& log_path) {
  // A map lets env replace an inherited variable instead of adding a second entry of that name:
  // HOME=/a with env HOME=/b leaves only /b. Entries are split at their first "=", so values may
  // contain more of them.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_entries;
  for (const auto& [k, v] : merged) env_entries.push_back(k + "=" + v);
  // These pointers, like those in argp, refer into the string vectors, which must therefore be
  // complete by now and live until the spawn. Both lists need a closing null.
  std::vector<char*> envp;
  for (auto& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The spawn call wants char* and argv is const, hence the copy. argv must hold at least the
  // program name, since its first entry is used below.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = log_path.empty() ? "/dev/null" : log_path;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in the order they were added, so descriptor 1 is already open here and both
  // streams share one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The duplicate at 3 carries no close-on-exec flag, so it reaches the new program even if the
  // original has that flag.
  if (inherited_fd) posix_spawn_file_actions_adddup2(&actions, *inherited_fd, 3);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(error));
  return ChildProcess(pid);
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG the call returns 0 while the child lives. Once it is reaped the system may give
  // its pid to another process, so the number must be forgotten.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (!running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Worked out afresh for each byte, so the timeout bounds the whole line and not each wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c;
    // One byte at a time, so that nothing after the newline is taken from the descriptor.
    const ssize_t n = ::read(fd, &c, 1);
    // Text cut off by end of file still counts as a line: "42" without a newline gives "42".
    if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
    if (c == '\n') return line;
    line += c;
  }
}

int free_local_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname tells which one it took. The result stays 0
  // when either call fails.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(s);
  return port;
}

}  // namespace shell_test
