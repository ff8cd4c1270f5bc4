// corvane-probe stretch end to end: a generated stereo file in, the
// stretched stereo file out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/analysis/decoder.h"
#include "platform/dirs.h"
#include "platform/json.h"
#include "platform/process.h"
#include "tests/support/built_tools.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;

// The tests run the stretch command as a separate process and judge it by its exit status, its
// JSON line and the decoded output file. The fixture skips them when the tool is not built, and
// run collects the result whatever the exit status, so successes and failures go through the same
// path.
fs::path probe() { return testsupport::built_tool("corvane-probe"); }

class ProbeStretch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(probe())) GTEST_SKIP() << "corvane-probe is not built";
  }
};

// If the process cannot be started, the failure is recorded and a default result returned, so the
// caller's checks still run.
platform::ProcessResult run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{probe().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = platform::run_process(argv);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r ? *r : platform::ProcessResult{};
}

TEST_F(ProbeStretch, WritesBothChannelsStretched) {
  const platform::ScopedTempDir dir("corvane-probe-stretch-test-");
  testsupport::Stereo song = testsupport::make_song({.bpm = 120, .seconds = 4});
  // With the right channel the negative of the left, a mix-down to mono or a copied channel would
  // break the sign check on the output.
  for (std::size_t i = 0; i < song.frames(); ++i) song.right[i] = -song.left[i];  // channels that tell apart
  testsupport::write_float_wav(dir.path() / "in.wav", song);

  const auto r = run({"stretch", (dir.path() / "in.wav").string(), (dir.path() / "out.wav").string(), "0.8"});
  ASSERT_EQ(r.exit_status, 0) << r.stderr_text;
  const auto out = platform::json::parse_noting_duplicates(r.stdout_text);
  ASSERT_TRUE(out) << r.stdout_text;
  // 4 s at 44,100 Hz are 176,400 frames; at a speed of 0.8 they become 176,400 / 0.8 = 220,500.
  EXPECT_EQ(platform::json::dump(out->value),
            R"({"ratio":0.8,"sample_rate":44100,"frames_in":176400,"frames_out":220500})");

  const auto audio = engine::decoder::decode_file(dir.path() / "out.wav");
  ASSERT_TRUE(audio) << audio.error().text();
  EXPECT_EQ(audio->channels, 2u);
  ASSERT_EQ(audio->frames(), 220500u);
  // Every 101st frame is enough to cover the whole length without hundreds of thousands of checks.
  for (std::size_t i = 0; i < audio->frames(); i += 101) EXPECT_EQ(audio->right[i], -audio->left[i]) << i;
}

TEST_F(ProbeStretch, UsageAndFailures) {
  const platform::ScopedTempDir dir("corvane-probe-stretch-test-");
  const std::string in = (dir.path() / "in.wav").string(), out = (dir.path() / "out.wav").string();
  testsupport::write_float_wav(in, testsupport::make_song({.seconds = 1}));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // Status 2 is for a command line that cannot be read, 1 for one that is well formed but fails
  // when carried out. A ratio of 0 parses as a number, so it belongs to the second kind.
  for (const Case& c : {
           Case{{"stretch", in, out}, 2, "usage: corvane-probe"},
           Case{{"stretch", in, out, "fast"}, 2, "usage: corvane-probe"},
           Case{{"stretch", in, out, "0"}, 1, "speed_ratio must be positive\n"},
           Case{{"stretch", (dir.path() / "missing.wav").string(), out, "1.1"}, 1, "failed to open file: "},
       }) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args.back();
    EXPECT_EQ(r.stderr_text.rfind(c.error, 0), 0u) << r.stderr_text;
    if (c.status == 2) {
      EXPECT_NE(r.stderr_text.find("corvane-probe stretch IN.wav OUT.wav RATIO"), std::string::npos);
    }
    EXPECT_EQ(r.stdout_text, "");
  }
}

}  // namespace
