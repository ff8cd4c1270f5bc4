// corvane-probe transition end to end: two generated songs in, the rendered
// transition out, the choice printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/analysis/decoder.h"
#include "platform/dirs.h"
#include "platform/json.h"
#include "platform/process.h"
#include "tests/support/built_tools.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;

// The tests render transitions between two generated songs in a separate process and compare the
// printed choice with the decoded output file. The fixture writes both songs anew for each test
// and keeps the tool's data folder inside the temporary one. run adds the program and the command
// name, so tests pass only what follows "transition".
fs::path probe() { return testsupport::built_tool("corvane-probe"); }

class ProbeTransition : public ::testing::Test {
 protected:
  // Declared before the variable below, whose value is built from this path.
  platform::ScopedTempDir dir_{"corvane-probe-transition-test-"};
  // Set in the test process itself: run passes no environment of its own, so the tool has to
  // inherit this one.
  testsupport::ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test gets as far as starting a
    // missing program.
    if (!fs::exists(probe())) GTEST_SKIP() << "corvane-probe is not built";
    testsupport::SongSpec spec;
    spec.sample_rate = 22050;
    spec.seconds = 40;
    spec.bpm = 124;
    testsupport::write_float_wav(a(), testsupport::make_song(spec));
    // The same spec is changed and used again, so b keeps the rate of 22,050 Hz and the 40 s of a
    // and differs in tempo, tonic and seed.
    spec.bpm = 118;
    spec.tonic = 9;
    spec.seed = 5;
    testsupport::write_float_wav(b(), testsupport::make_song(spec));
  }

  fs::path a() const { return dir_.path() / "a.wav"; }
  fs::path b() const { return dir_.path() / "b.wav"; }
  fs::path out() const { return dir_.path() / "out.wav"; }

  platform::ProcessResult run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{probe().string(), "transition"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = platform::run_process(argv);
    // A non-zero exit is not a failure here; only a process that could not be run is. The caller
    // checks the status.
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : platform::ProcessResult{};
  }
};

TEST_F(ProbeTransition, WritesTheTransitionAndPrintsTheChoice) {
  const auto r =
      run({a().string(), b().string(), out().string(), "--curve", "linear", "--style", "Off", "--fade", "4"});
  ASSERT_EQ(r.exit_status, 0) << r.stderr_text;
  const auto printed = platform::json::parse(r.stdout_text);
  ASSERT_TRUE(printed.has_value()) << r.stdout_text;
  const auto& j = *printed;
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  // Compared as an ordered list, so a key that is added, dropped or moved fails the test.
  EXPECT_EQ(keys, (std::vector<std::string>{"exit_time", "entry_time", "fade_start_secs", "fade_secs", "duration_secs",
                                            "sample_rate", "profile", "options"}));
  EXPECT_EQ(j["sample_rate"], 22050);
  EXPECT_TRUE(j["profile"].is_null());
  EXPECT_GE(j["fade_secs"].get<double>(), 2.0);  // the phrase anchor may lengthen the 4 s fade
  ASSERT_TRUE(j["options"].is_array());
  ASSERT_FALSE(j["options"].empty());
  // Ranks count from 1, and the first option in the list holds the first rank.
  EXPECT_EQ(j["options"][0]["rank"], 1);
  for (const char* key : {"exit_time", "entry_time", "total_score", "energy_score", "frequency_score", "rhythm_score",
                          "beat_score", "phrase_score", "bar_energy_score", "exit_zone_type", "entry_zone_type"}) {
    EXPECT_TRUE(j["options"][0].contains(key)) << key;
  }

  const auto audio = engine::decoder::decode_file(out());
  ASSERT_TRUE(audio.has_value()) << audio.error().text();
  EXPECT_EQ(audio->channels, 2u);
  EXPECT_EQ(audio->sample_rate, 22050u);
  // One frame lasts 1 / 22,050 s, about 0.000045 s, so a tolerance of 0.000001 s lets not even one
  // frame be missing or extra.
  EXPECT_NEAR(static_cast<double>(audio->frames()) / 22050.0, j["duration_secs"].get<double>(), 1e-6);
}

TEST_F(ProbeTransition, AProfileSetsTheFade) {
  // No --fade is given, so the length comes from the default and the limits of the profile.
  const auto r = run({a().string(), b().string(), out().string(), "--profile", "techno_hard_cut"});
  ASSERT_EQ(r.exit_status, 0) << r.stderr_text;
  const auto j = platform::json::parse(r.stdout_text);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ((*j)["profile"], "techno_hard_cut");
  EXPECT_DOUBLE_EQ((*j)["fade_secs"].get<double>(), 2.5);  // 8 s clamped into 0.5 … 2.5, no anchor
}

TEST_F(ProbeTransition, WrongArgumentsPrintTheUsageAndFailuresTheirCause) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // in standard error
  };
  // Status 2 marks arguments refused with the usage text, among them an option without its value.
  // Status 1 marks a request that was understood but failed: an unknown profile, a missing song,
  // or an output folder that does not exist.
  const Case cases[] = {
      {{a().string(), b().string()}, 2, "corvane-probe transition A B OUT.wav"},
      {{a().string(), b().string(), out().string(), "--curve", "cubic"}, 2, "usage"},
      {{a().string(), b().string(), out().string(), "--style", "smooth"}, 2, "usage"},
      {{a().string(), b().string(), out().string(), "--fade"}, 2, "usage"},
      {{a().string(), b().string(), out().string(), "--fade", "x"}, 2, "usage"},
      {{a().string(), b().string(), out().string(), "--profile", "nobody"}, 1, "unknown profile: nobody"},
      {{a().string(), (dir_.path() / "missing.wav").string(), out().string()}, 1, "failed to open file"},
      {{a().string(), b().string(), (dir_.path() / "no" / "out.wav").string()}, 1, ""},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args.back();
    // An empty message is found in any text, so for the last case this check always holds and only
    // the status and the empty standard output count.
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    // Nothing may be printed on failure, so a reader of standard output never takes a partial
    // result for a choice.
    EXPECT_EQ(r.stdout_text, "") << c.args.back();
  }
}

}  // namespace
