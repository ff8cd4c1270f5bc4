// Child processes started from an argument vector over posix_spawn: never
// through a shell, so no argument is ever interpreted.  The program is looked
// up on PATH when it holds no "/".
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Output { Capture, Discard, Inherit };

struct ProcessOptions {
  std::map<std::string, std::string> extra_env;  // added to (or replacing in) the parent's environment
  Output stdout_mode = Output::Capture;
  Output stderr_mode = Output::Capture;
  std::optional<std::filesystem::path> working_dir;
};

struct ProcessResult {
  // The exit status, or 128 + the signal number when a signal ended it.
  int exit_status = 0;
  bool exited_normally = true;
  std::string stdout_text;
  std::string stderr_text;

  bool success() const { return exited_normally && exit_status == 0; }
};

// Runs argv[0] with argv and waits for it.  The error is a text naming the
// cause when the program cannot be started at all (not found, not
// executable).  Caller's thread; blocks until the child ends.
std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options = {});

}  // namespace platform
