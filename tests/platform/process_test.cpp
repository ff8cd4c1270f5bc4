/*
 * Runs real programs, mostly small shell scripts, and checks what the launcher reports about them.
 * A program that cannot start gives an error; one that starts gives a result, however it ends,
 * with its status and captured text. ProcessOptions set how the streams, environment, working
 * folder and lifetime are handled. Where timing matters, files in a temp folder carry news between
 * child and test, and the waits for them are bounded, so a failure shows as a wrong value and not
 * as a hang.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dirs.h"

namespace {

namespace fs = std::filesystem;
using platform::Output;
using platform::ProcessOptions;
using platform::run_process;
using platform::try_run_process;

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Standard error is discarded whatever the mode, so a test using this sees standard output alone.
// The handler matters only for Output::Lines.
ProcessOptions with_stdout(Output mode, platform::LineHandler on_line = {}) {
  ProcessOptions options;
  options.stdout_mode = mode;
  options.stderr_mode = Output::Discard;
  options.stdout_line = std::move(on_line);
  return options;
}

TEST(ProcessStart, AProgramThatCannotStartIsAnErrorNotAResult) {
  platform::ScopedTempDir dir;
  const fs::path not_executable = dir.path() / "plain.txt";
  // The content is a valid script, so the missing execute bit of mode 0644 is the only reason it
  // cannot start.
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  ::chmod(not_executable.c_str(), 0644);

  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {"corvane-no-such-program", "corvane-no-such-program: No such file or directory"},
      {(dir.path() / "missing").string(), (dir.path() / "missing").string() + ": No such file or directory"},
      {not_executable.string(), not_executable.string() + ": Permission denied"},
  };
  // Both ways of starting must report a failed start with the same text.
  for (const bool end_with_parent : {false, true}) {
    ProcessOptions options;
    options.end_with_parent = end_with_parent;
    for (const auto& c : cases) {
      const auto run = run_process({c.program}, options);
      ASSERT_FALSE(run.has_value()) << c.program << " " << end_with_parent;
      EXPECT_EQ(run.error(), c.error) << end_with_parent;
      // The system's text alone, for messages that name the program themselves.
      const auto tried = try_run_process({c.program}, options);
      ASSERT_FALSE(tried.has_value()) << c.program;
      EXPECT_EQ(tried.error().text, c.error);
      // The 2 skips the ": " between program and cause, leaving "No such file or directory", say.
      EXPECT_EQ(tried.error().cause, c.error.substr(c.program.size() + 2));
    }
  }
}

// Whether the process pid has ended (gone, or a zombie nobody has reaped).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // No readable stat entry means the process has been reaped and is gone.
  if (!std::getline(stat, text)) return true;
  // The line reads like `12 (sleep) S ...`. The name may itself hold a ')', so the search is for
  // the last one; the state letter stands two characters after it.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A helper process starts a long child and is then killed with SIGKILL:
// the child started with end_with_parent dies with it, another lives on.
TEST(ProcessStart, AChildEndingWithItsParentDiesWhenTheParentIsKilled) {
  for (const bool end_with_parent : {true, false}) {
    platform::ScopedTempDir dir;
    const fs::path pid_file = dir.path() / "child.pid";
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
      ProcessOptions options;
      options.end_with_parent = end_with_parent;
      options.stdout_mode = Output::Discard;
      options.stderr_mode = Output::Discard;
      // The pid is written to a side file and then renamed, so the polling test cannot read half a
      // number. exec keeps the shell's pid, so the recorded number is that of the sleep itself.
      run_process(sh("echo $$ > '" + pid_file.string() + ".part' && mv '" + pid_file.string() + ".part' '" +
                     pid_file.string() + "' && exec sleep 30"),
                  options);
      ::_exit(0);
    }
    pid_t child = 0;
    // Waits up to about ten seconds (1000 rounds of 10 ms); child stays 0 until the file can be
    // read.
    for (int i = 0; i < 1000 && child == 0; ++i) {
      std::ifstream(pid_file) >> child;
      if (child == 0) ::usleep(10'000);
    }
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    // Must stop here on 0: kill(0, SIGKILL) further down would hit the test's own process group.
    ASSERT_NE(child, 0) << "the child never started";
    bool gone = ended(child);
    // Death comes at once; a survivor is given a little time to show it.
    const int rounds = end_with_parent ? 500 : 30;
    // Allows about 5 seconds for a death that is expected, but only 0.3 for a survivor, since that
    // case always waits its full time.
    for (int i = 0; i < rounds && !gone; ++i) {
      ::usleep(10'000);
      gone = ended(child);
    }
    EXPECT_EQ(gone, end_with_parent) << end_with_parent;
    // Ends the survivor now, or its sleep would outlast the test by up to 30 seconds.
    if (!gone) ::kill(child, SIGKILL);
  }
}

TEST(ProcessStart, AChildEndingWithItsParentGetsTheSameStreamsAndFolder) {
  platform::ScopedTempDir dir;
  ProcessOptions options;
  options.end_with_parent = true;
  options.working_dir = dir.path();
  options.extra_env = {{"CORVANE_PROBE", "seen"}};
  const auto run = run_process(sh("printf \"$CORVANE_PROBE $(pwd)\"; printf err >&2; read line; exit 4"), options);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->stdout_text, "seen " + dir.path().string());
  EXPECT_EQ(run->stderr_text, "err");
  EXPECT_EQ(run->exit_status, 4);  // standard input is empty: read fails at once
}

TEST(ProcessStatus, ExitCodesAndSignalsAreResultsWithTheirText) {
  struct Case {
    std::string script;
    bool success;
    bool exited;
    int exit_status;
    int signal;
    std::string text;
  };
  // A death by signal is reported the shell's way, as 128 plus the signal's number: 9 gives 137
  // and 15 gives 143. `$$` is the shell itself, so the launched process dies by the signal and
  // does not merely exit with 137.
  const Case cases[] = {
      {"exit 0", true, true, 0, 0, "0"},
      {"exit 3", false, true, 3, 0, "3"},
      {"kill -9 $$", false, false, 137, 9, "signal 9 (SIGKILL)"},
      {"kill -15 $$", false, false, 143, 15, "signal 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    const auto run = run_process(sh(c.script));
    ASSERT_TRUE(run.has_value()) << c.script;
    EXPECT_EQ(run->success(), c.success) << c.script;
    EXPECT_EQ(run->exited_normally, c.exited) << c.script;
    EXPECT_EQ(run->exit_status, c.exit_status) << c.script;
    EXPECT_EQ(run->signal, c.signal) << c.script;
    EXPECT_EQ(run->status_text(), c.text) << c.script;
  }
}

TEST(ProcessOutput, CaptureKeepsTheStreamsApartAndDiscardKeepsNothing) {
  const auto both = run_process(sh("printf out; printf err >&2"));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->stdout_text, "out");
  EXPECT_EQ(both->stderr_text, "err");

  const auto discarded = run_process(sh("printf out; printf err >&2"), with_stdout(Output::Discard));
  ASSERT_TRUE(discarded.has_value());
  EXPECT_TRUE(discarded->success());
  EXPECT_EQ(discarded->stdout_text, "");
  // Empty because with_stdout discards standard error as well.
  EXPECT_EQ(discarded->stderr_text, "");
}

TEST(ProcessOutput, FullStreamsOnBothSidesDoNotStallTheChild) {
  // Far more than a pipe holds, on both streams at once.
  const auto run = run_process(sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"));
  ASSERT_TRUE(run.has_value());
  // The sizes also show that NUL bytes are kept, as /dev/zero yields nothing else. A launcher that
  // read one stream to its end before the other would hang: the child would block on a full
  // standard error while its standard output was still open.
  EXPECT_EQ(run->stdout_text.size(), 3000000u);
  EXPECT_EQ(run->stderr_text.size(), 2000000u);
}

TEST(ProcessLines, LinesComeWithoutTheirEndsAndALastUnendedLineCounts) {
  struct Case {
    std::string script;
    std::vector<std::string> lines;
  };
  // A "\r\n" end is dropped whole, an empty line between two others is still a line, and no output
  // at all gives no lines, not one empty one.
  const Case cases[] = {
      {"printf 'a\\nb\\r\\nc'", {"a", "b", "c"}},
      {"printf 'one\\n\\ntwo\\n'", {"one", "", "two"}},
      {"printf ''", {}},
      // One line written in many small pieces.
      {"for i in 1 2 3 4 5; do printf $i; done; echo", {"12345"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    const auto run =
        run_process(sh(c.script), with_stdout(Output::Lines, [&](std::string_view l) { lines.emplace_back(l); }));
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(lines, c.lines) << c.script;
    // Lines go to the handler instead of being captured.
    EXPECT_EQ(run->stdout_text, "") << c.script;
  }
}

TEST(ProcessLines, EachLineArrivesWhileTheChildStillRuns) {
  // The child writes its second line only once the handler has seen the
  // first, so lines held back until the end would never show "second".
  platform::ScopedTempDir dir;
  const fs::path flag = dir.path() / "seen";
  // The child gives up after 500 naps of 0.01 s, about five seconds, and then prints "late", so
  // held-back lines fail the comparison below.
  const std::string script = "echo first; i=0; while [ ! -e '" + flag.string() +
                             "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done;"
                             " if [ -e '" +
                             flag.string() + "' ]; then echo second; else echo late; fi";
  std::vector<std::string> lines;
  const auto run = run_process(sh(script), with_stdout(Output::Lines, [&](std::string_view l) {
                                 lines.emplace_back(l);
                                 // Creating the flag lets the child go on; doing so again for the
                                 // second line changes nothing.
                                 std::ofstream(flag) << "x";
                               }));
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
}

TEST(ProcessEnvironment, ExtraVariablesAddToAndReplaceTheParents) {
  ::setenv("CORVANE_PROCESS_TEST_OLD", "parent", 1);
  ProcessOptions options;
  options.extra_env = {{"CORVANE_PROCESS_TEST_OLD", "child"}, {"CORVANE_PROCESS_TEST_NEW", "1"}};
  const auto run = run_process(
      sh("printf '%s|%s|%s' \"$CORVANE_PROCESS_TEST_OLD\" \"$CORVANE_PROCESS_TEST_NEW\" \"$HOME\""), options);
  ::unsetenv("CORVANE_PROCESS_TEST_OLD");
  ASSERT_TRUE(run.has_value());
  const char* home = std::getenv("HOME");
  // HOME is not among the extra variables, so its value shows that the rest of the parent's
  // environment is still passed on.
  EXPECT_EQ(run->stdout_text, std::string("child|1|") + (home ? home : ""));

  // A command's own variables win over the options'.
  const platform::Command command{sh("printf '%s %s' \"$A\" \"$B\""), {{"A", "command"}}};
  ProcessOptions both;
  // A is set in both places and B only here, so "command options" shows that the two sets are
  // merged name by name.
  both.extra_env = {{"A", "options"}, {"B", "options"}};
  const auto merged = platform::run_command(command, both);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->stdout_text, "command options");
}

TEST(ProcessPriority, LowerPriorityRunsTheProgramThroughNice) {
  EXPECT_EQ(platform::at_lower_priority({"demucs", "--help"}),
            (std::vector<std::string>{"nice", "-n", "10", "demucs", "--help"}));
  EXPECT_EQ(platform::at_lower_priority({"x"}, 3), (std::vector<std::string>{"nice", "-n", "3", "x"}));

  // "nice" without arguments prints the niceness it runs at.
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  // The outer nice lowers the priority and the inner one, without arguments, prints the result.
  const auto run = run_process(platform::at_lower_priority({"nice"}));
  ASSERT_TRUE(run.has_value());
  // Niceness stops at 19: a test run at 0 expects 10, one run at 12 expects 19 and not 22.
  EXPECT_EQ(std::stoi(run->stdout_text), std::min(own + 10, 19));
}

}  // namespace
