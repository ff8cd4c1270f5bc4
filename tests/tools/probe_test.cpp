// corvane-probe end to end: names that are not UTF-8, and the stages of
// analyze on standard error when that is a terminal, nothing there when it
// is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/json.h"
#include "platform/process.h"
#include "tests/support/built_tools.h"
#include "tests/support/songs.h"
#include "tests/support/speech.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path probe() { return testsupport::built_tool("corvane-probe"); }

struct ProbeRun {
  int status = -1;
  std::string out;  // standard output (a file)
  std::string err;  // what reached the terminal standard error was
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return text;  // end of file, or EIO once the terminal's last user is gone
    }
  }
}

// Runs the probe's analyze on path with standard error on a new terminal
// and standard output in a file of dir; none when the system has no
// terminals to give.
std::optional<ProbeRun> analyze_on_a_terminal(const fs::path& path, const fs::path& dir) {
  ProbeRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::nullopt;
  const fs::path out = dir / "out.json";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addclose(&actions, slave);
  const std::string program = probe().string();
  const std::string file = path.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("analyze"),
                             const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (spawned != 0) {
    close(master);
    ADD_FAILURE() << "could not start " << program;
    return run;
  }
  run.err = read_all(master);
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const int fd = open(out.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    run.out = read_all(fd);
    close(fd);
  }
  return run;
}

// File names are bytes; the JSON shows one that is not UTF-8 with U+FFFD
// where its bad byte was, instead of aborting.
TEST(Probe, NamesThatAreNotUtf8AreShownWithTheReplacementCharacter) {
  platform::ScopedTempDir dir;
  const fs::path song = dir.path() / "caf\xe9.wav";
  testsupport::SongSpec spec;
  spec.seconds = 4.0;
  testsupport::write_float_wav(song, testsupport::make_song(spec));
  const std::string shown = dir.path().string() + "/caf\xEF\xBF\xBD.wav";

  const auto analysis = platform::run_process({probe().string(), "analyze", song.string()});
  ASSERT_TRUE(analysis.has_value()) << analysis.error();
  ASSERT_TRUE(analysis->success()) << analysis->stderr_text;
  const auto json = platform::json::Json::parse(analysis->stdout_text);
  EXPECT_EQ(json["source_path"], shown);
  EXPECT_EQ(json["audio"]["duration_secs"], 4.0);

  fs::remove(song);
  const auto pad = platform::run_process({probe().string(), "pad", "A", "m", "pad", "0.1", song.string()});
  ASSERT_TRUE(pad.has_value()) << pad.error();
  ASSERT_TRUE(pad->success()) << pad->stderr_text;
  EXPECT_EQ(platform::json::Json::parse(pad->stdout_text)["path"], shown);
  EXPECT_TRUE(fs::is_regular_file(song));
}

// The vocal spans alone, without a speech model: speech from 2.0 to 4.5 s
// of 8 s over 16-bit dither gives one span around it; the dither alone none.
TEST(Probe, VocalsPrintsTheSpansAsAnArrayOfStartsAndEnds) {
  if (!fs::exists(probe())) GTEST_SKIP() << "corvane-probe is not built";
  platform::ScopedTempDir dir;
  const std::uint32_t rate = 22050;
  std::vector<float> dither(8 * rate, 0.0f);
  std::mt19937 rng(5);
  testsupport::add_noise(dither, 1.8e-5, rng);
  std::vector<float> speech = dither;
  testsupport::add_speech(speech, rate, 2.0, 4.5, 0.1);
  const fs::path spoken = dir.path() / "spoken.wav";
  const fs::path quiet = dir.path() / "quiet.wav";
  testsupport::write_float_wav(spoken, {speech, speech, rate});
  testsupport::write_float_wav(quiet, {dither, dither, rate});

  const auto run = platform::run_process({probe().string(), "vocals", spoken.string()});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->success()) << run->stderr_text;
  const auto spans = platform::json::Json::parse(run->stdout_text);
  ASSERT_TRUE(spans.is_array()) << run->stdout_text;
  ASSERT_EQ(spans.size(), 1u) << run->stdout_text;
  std::vector<std::string> keys;
  for (const auto& [key, value] : spans[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"start_secs", "end_secs"}));
  EXPECT_NEAR(spans[0]["start_secs"].get<double>(), 2.0, 0.5);
  EXPECT_NEAR(spans[0]["end_secs"].get<double>(), 4.5, 0.5);

  const auto none = platform::run_process({probe().string(), "vocals", quiet.string()});
  ASSERT_TRUE(none.has_value() && none->success());
  EXPECT_EQ(platform::json::Json::parse(none->stdout_text), platform::json::Json::array());
}

class ProbeAnalyze : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(probe())) GTEST_SKIP() << "corvane-probe is not built";
    testsupport::SongSpec spec;
    spec.seconds = 12.0;
    song_ = dir_.path() / "song.wav";
    testsupport::write_float_wav(song_, testsupport::make_song(spec));
  }

  platform::ScopedTempDir dir_{"corvane-probe-test-"};
  fs::path song_;
};

TEST_F(ProbeAnalyze, ShowsTheStagesOnATerminal) {
  const std::optional<ProbeRun> on_terminal = analyze_on_a_terminal(song_, dir_.path());
  if (!on_terminal) GTEST_SKIP() << "no pseudo-terminal";
  const ProbeRun& run = *on_terminal;
  ASSERT_EQ(run.status, 0) << run.err;
  // A terminal turns each line feed into a carriage return and a line feed.
  EXPECT_EQ(run.err, "Decoding audio\r\nDetecting BPM\r\nDetecting key\r\nFinding transition zones\r\nComplete\r\n");
  const auto json = platform::json::parse(run.out);
  ASSERT_TRUE(json.has_value()) << run.out;
  EXPECT_NEAR((*json)["bpm"].get<double>(), 120.0, 0.05);
}

TEST_F(ProbeAnalyze, SaysNothingOnStandardErrorOtherwise) {
  const auto run = platform::run_process({probe().string(), "analyze", song_.string()});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->success()) << run->stderr_text;
  EXPECT_EQ(run->stderr_text, "");
  EXPECT_TRUE(platform::json::parse(run->stdout_text).has_value());
}

// A decode failure still ends with the decoder's text, after the stage
// that failed.
TEST_F(ProbeAnalyze, ReportsADecodeFailureAfterItsStage) {
  const std::optional<ProbeRun> on_terminal = analyze_on_a_terminal(dir_.path() / "missing.mp3", dir_.path());
  if (!on_terminal) GTEST_SKIP() << "no pseudo-terminal";
  const ProbeRun& run = *on_terminal;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Decoding audio\r\nfailed to open file: No such file or directory\r\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
