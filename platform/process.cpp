#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace platform {
namespace {

// A pipe whose ends close themselves.
struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && extra.contains(entry.substr(0, eq))) continue;
    env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

bool piped(Output mode) { return mode == Output::Capture || mode == Output::Lines; }

// Sets up one of the child's output descriptors.
void route(SpawnActions& actions, Output mode, Pipe& pipe, int target) {
  if (piped(mode)) {
    posix_spawn_file_actions_adddup2(&actions.a, pipe.fd[1], target);
  } else if (mode == Output::Discard) {
    posix_spawn_file_actions_addopen(&actions.a, target, "/dev/null", O_WRONLY, 0);
  }
}

// Where the bytes of one piped stream go: the whole text, or its lines.
struct Sink {
  Output mode;
  std::string* text;
  const LineHandler* on_line;
  std::string partial;  // Lines: the bytes after the last line end

  void take(const char* data, std::size_t n) {
    if (mode == Output::Capture) {
      text->append(data, n);
      return;
    }
    partial.append(data, n);
    std::size_t from = 0;
    for (std::size_t nl; (nl = partial.find('\n', from)) != std::string::npos; from = nl + 1) {
      emit(std::string_view(partial).substr(from, nl - from));
    }
    partial.erase(0, from);
  }
  void finish() {
    if (mode == Output::Lines && !partial.empty()) emit(partial);
    partial.clear();
  }
  void emit(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (*on_line) (*on_line)(line);
  }
};

// Reads both pipes to their end without letting either fill up.
void drain(Pipe& out, Pipe& err, Sink& out_sink, Sink& err_sink) {
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  Sink* sinks[2] = {&out_sink, &err_sink};
  char buf[65536];
  for (;;) {
    int live = 0;
    for (auto& p : fds) live += p.fd >= 0;
    if (live == 0) break;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->take(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
  }
  out_sink.finish();
  err_sink.finish();
}

// The failure of one step ("pipe", the program's name) with the system's text.
StartFailure failure(const std::string& step, const char* cause) { return {cause, step + ": " + cause}; }

// How the child's standard output or error is set up: a pipe's write end
// to duplicate, or the null device (-1 and null_device), or left as ours.
struct ChildStream {
  int pipe_end = -1;
  bool null_device = false;
};

ChildStream child_stream(Output mode, const Pipe& pipe) {
  if (piped(mode)) return {pipe.fd[1], false};
  return {-1, mode == Output::Discard};
}

// The program as posix_spawnp finds it: a name with a "/" as given, else
// the first executable regular file of that name in this process's PATH.
// Errors: ENOENT, or EACCES when only files that cannot run were found.
std::expected<std::string, int> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string_view search = path != nullptr ? path : "/bin:/usr/bin";
  int error = ENOENT;
  for (std::size_t from = 0; from <= search.size();) {
    const std::size_t end = std::min(search.find(':', from), search.size());
    const std::string_view folder = search.substr(from, end - from);
    const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    from = end + 1;
  }
  return std::unexpected(error);
}

// The child's side of spawn_ending_with_parent, between fork and exec: only
// async-signal-safe calls.  Reports a failure's errno on report_fd and
// exits 127.
[[noreturn]] void become_child(pid_t parent, const sigset_t& mask, const char* program, char* const* args,
                               char* const* env, const ChildStream (&streams)[2], const char* working_dir,
                               int report_fd) {
  int failed = 0;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failed = errno;
  // The parent may have died before the request took hold.
  if (failed == 0 && ::getppid() != parent) ::_exit(127);
  // Our handlers mean nothing in the child; the exec resets them anyway,
  // but a signal arriving before it must not run them here.
  for (int sig = 1; failed == 0 && sig < NSIG; ++sig) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) != 0) continue;
    if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
      action = {};
      action.sa_handler = SIG_DFL;
      ::sigaction(sig, &action, nullptr);
    }
  }
  const int null_in = failed == 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  if (failed == 0 && (null_in < 0 || ::dup2(null_in, 0) < 0)) failed = errno;
  for (int i = 0; failed == 0 && i < 2; ++i) {
    int from = streams[i].pipe_end;
    if (streams[i].null_device) from = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (streams[i].null_device && from < 0) failed = errno;
    if (failed == 0 && from >= 0 && ::dup2(from, i + 1) < 0) failed = errno;
  }
  if (failed == 0 && working_dir != nullptr && ::chdir(working_dir) != 0) failed = errno;
  if (failed == 0) {
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(program, args, env);
    failed = errno;
  }
  while (::write(report_fd, &failed, sizeof failed) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// posix_spawnp's work by fork and exec, with the child asking the kernel
// for SIGKILL when its parent thread ends (posix_spawn has no way to ask).
// Answers the child's id, or the errno of the failed start.
std::expected<pid_t, int> spawn_ending_with_parent(const std::vector<std::string>& argv, char* const* args,
                                                   char* const* env, const ChildStream (&streams)[2],
                                                   const ProcessOptions& options) {
  const auto program = find_program(argv[0]);
  if (!program) return std::unexpected(program.error());
  Pipe report;
  if (!report.open()) return std::unexpected(errno);
  const char* working_dir = options.working_dir ? options.working_dir->c_str() : nullptr;
  // Signals stay blocked in the child until just before the exec.
  sigset_t all, saved;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    become_child(parent, saved, program->c_str(), args, env, streams, working_dir, report.fd[1]);
  }
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) return std::unexpected(fork_error);
  report.close_end(1);
  int child_error = 0;
  ssize_t n = 0;
  while ((n = ::read(report.fd[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(child_error);
  }
  return pid;  // the exec closed the report pipe: the program runs
}

}  // namespace

std::expected<ProcessResult, StartFailure> try_run_process(const std::vector<std::string>& argv,
                                                           const ProcessOptions& options) {
  if (argv.empty()) return std::unexpected(StartFailure{"no program given", "no program given"});
  Pipe out, err;
  if ((piped(options.stdout_mode) && !out.open()) || (piped(options.stderr_mode) && !err.open())) {
    return std::unexpected(failure("pipe", std::strerror(errno)));
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
  route(actions, options.stdout_mode, out, 1);
  route(actions, options.stderr_mode, err, 2);
  if (options.working_dir) posix_spawn_file_actions_addchdir_np(&actions.a, options.working_dir->c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto env_strings = merged_environment(options.extra_env);
  std::vector<char*> env;
  for (const auto& e : env_strings) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  pid_t pid = 0;
  if (options.end_with_parent) {
    const ChildStream streams[2] = {child_stream(options.stdout_mode, out), child_stream(options.stderr_mode, err)};
    const auto started = spawn_ending_with_parent(argv, args.data(), env.data(), streams, options);
    if (!started) return std::unexpected(failure(argv[0], std::strerror(started.error())));
    pid = *started;
  } else {
    const int rc = ::posix_spawnp(&pid, args[0], &actions.a, nullptr, args.data(), env.data());
    if (rc != 0) return std::unexpected(failure(argv[0], std::strerror(rc)));
  }
  out.close_end(1);
  err.close_end(1);

  ProcessResult result;
  Sink out_sink{options.stdout_mode, &result.stdout_text, &options.stdout_line, {}};
  Sink err_sink{options.stderr_mode, &result.stderr_text, &options.stderr_line, {}};
  drain(out, err, out_sink, err_sink);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(failure("waitpid", std::strerror(errno)));
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else {
    result.exited_normally = false;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.exit_status = 128 + result.signal;
  }
  return result;
}

std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options) {
  auto run = try_run_process(argv, options);
  if (!run) return std::unexpected(std::move(run.error().text));
  return std::move(*run);
}

std::expected<ProcessResult, std::string> run_command(const Command& command, ProcessOptions options) {
  for (const auto& [key, value] : command.extra_env) options.extra_env.insert_or_assign(key, value);
  return run_process(command.argv, options);
}

std::vector<std::string> at_lower_priority(std::vector<std::string> argv, int increment) {
  argv.insert(argv.begin(), {"nice", "-n", std::to_string(increment)});
  return argv;
}

std::string ProcessResult::status_text() const {
  if (exited_normally) return std::to_string(exit_status);
  std::string text = "signal " + std::to_string(signal);
  if (const char* name = ::sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
  return text;
}

}  // namespace platform
