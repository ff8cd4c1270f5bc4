// Child processes started from an argument vector over posix_spawn (or, for
// a child that must die with the program, fork and exec): never through a
// shell, so no argument is ever interpreted.  The program is looked
// up on PATH when it holds no "/".  Standard input is the null device.
//
// A program that cannot be started (not found, not executable) is an error
// value; one that starts and then fails is a ProcessResult with its exit
// status, so callers tell the two apart.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where one of the child's output streams goes:
//   Capture  into ProcessResult's text, whole, when the child has ended;
//   Lines    to the stream's line handler, line by line as the child writes
//            them (a line is handed over without its "\n" or "\r\n"; a last
//            line without a line end is handed over when the stream ends);
//   Discard  to the null device;
//   Inherit  to this process's own stream.
enum class Output { Capture, Lines, Discard, Inherit };

// Called on the thread that runs the child, once per line, in order.
using LineHandler = std::function<void(std::string_view line)>;

struct ProcessOptions {
  std::map<std::string, std::string> extra_env;  // added to (or replacing in) the parent's environment
  Output stdout_mode = Output::Capture;
  Output stderr_mode = Output::Capture;
  LineHandler stdout_line;  // used with Output::Lines; may be empty (lines dropped)
  LineHandler stderr_line;
  std::optional<std::filesystem::path> working_dir;
  // The child is sent SIGKILL when the thread that started it ends, and so
  // when this process dies, even by SIGKILL: for a child that must not
  // outlive the work it does for us (an encoder writing our scratch files).
  // run_process waits on that thread, so the signal comes only when the
  // process dies.
  bool end_with_parent = false;
};

struct ProcessResult {
  // The exit status, or 128 + the signal number when a signal ended it.
  int exit_status = 0;
  bool exited_normally = true;
  int signal = 0;           // the signal that ended the child, 0 when it exited
  std::string stdout_text;  // Output::Capture only
  std::string stderr_text;

  bool success() const { return exited_normally && exit_status == 0; }
  // The status as people read it: the exit code ("1"), or the signal that
  // ended the child ("signal 9 (SIGKILL)").
  std::string status_text() const;
};

// A program with its arguments (program first) and the environment
// variables its run adds: a command that one part prepares and another
// completes and runs.
struct Command {
  std::vector<std::string> argv;
  std::map<std::string, std::string> extra_env;
};

// The scheduling niceness that at_lower_priority adds for long background
// work (the child and everything it starts run at it).
inline constexpr int kBackgroundNiceness = 10;

// argv run through "nice" "-n" "<increment>", so the program runs at this
// process's niceness plus increment.  Pure.
std::vector<std::string> at_lower_priority(std::vector<std::string> argv, int increment = kBackgroundNiceness);

// Why a program could not be run at all: the system's text alone ("No
// such file or directory", "Permission denied"), for callers whose own
// message names the program, and that text after the step that failed
// ("{program}: No such file or directory", "pipe: Too many open files").
struct StartFailure {
  std::string cause;
  std::string text;
};

// Runs argv[0] with argv and waits for it.  The error is the StartFailure
// when the program cannot be started at all.  Caller's thread; blocks until
// the child ends; line handlers run on this thread.
std::expected<ProcessResult, StartFailure> try_run_process(const std::vector<std::string>& argv,
                                                           const ProcessOptions& options = {});

// try_run_process with the failure's full text as the error.
std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options = {});

// The command's argv with its extra environment merged over options'.
std::expected<ProcessResult, std::string> run_command(const Command& command, ProcessOptions options = {});

}  // namespace platform
