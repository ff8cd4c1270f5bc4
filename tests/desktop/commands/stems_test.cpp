// The commands that need the stem separator, with a stand-in separator:
// stems_status, render_with_stems with its per-stem overrides and
// export_stems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "engine/engine.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"
#include "tests/support/stem_separator.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using desktop::commands::SharedAnalysis;
using testsupport::ScopedEnv;

const char* const kStems[] = {"drums", "bass", "vocals", "other"};

// A file that cannot be opened reads as an empty string here, so the export test checks the file
// names before it compares contents.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty vector gives 0, the same as silence, so a check for silence needs separate proof that
// something was rendered; the muted case compares sample_count for that.
float peak(const std::vector<float>& v) {
  float p = 0.0f;
  for (float x : v) p = std::max(p, std::abs(x));
  return p;
}

// The songs and their analyses are made once for the suite, because they are the slow part and the
// tests read them without changing them. The temporary home, separator log and cache belong to one
// test, which is why separations() starts from 0 each time.
class StemCommands : public ::testing::Test {
 protected:
  // Two songs whose stand-in stems are the whole song as "drums" and
  // silence as the other three, so muting the drums silences a stem render.
  static void SetUpTestSuite() {
    // Lives until TearDownTestSuite: the analyses keep source paths into this folder, and
    // STAND_IN_STEMS points at its "stems" subfolder.
    dir_ = new platform::ScopedTempDir();
    testsupport::SongSpec spec;
    spec.seconds = 30.0;
    spec.sample_rate = 22050;
    for (int k = 0; k < 2; ++k) {
      // The two songs must differ for the file comparisons to mean anything: k = 0 gives 120 BPM
      // with seed 1, k = 1 gives 123 BPM with seed 2.
      spec.bpm = 120.0 + 3 * k;
      spec.seed = 1 + k;
      const fs::path file = dir_->path() / (k == 0 ? "song_a.wav" : "song_b.wav");
      const testsupport::Stereo song = testsupport::make_song(spec);
      testsupport::write_float_wav(file, song);
      // Copied from the song so that the silent stems have its length and sample rate.
      testsupport::Stereo silence = song;
      std::fill(silence.left.begin(), silence.left.end(), 0.0f);
      std::fill(silence.right.begin(), silence.right.end(), 0.0f);
      const fs::path stems = dir_->path() / "stems" / file.stem();
      fs::create_directories(stems);
      for (const char* stem : kStems) {
        // The std::string on the right makes this a comparison of text; two const char* would
        // compare addresses.
        testsupport::write_float_wav(stems / (std::string(stem) + ".wav"),
                                     stem == std::string("drums") ? song : silence);
      }
      auto analysis = engine::analyze_song(file);
      // Leaves the set-up on failure, before the missing analysis would be dereferenced on the
      // next line.
      ASSERT_TRUE(analysis);
      songs_[k] = std::make_shared<const engine::SongAnalysis>(std::move(*analysis));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Declared first because the members below build their paths from it, and members are
  // initialised in declaration order. It is also destroyed last, after the host.
  platform::ScopedTempDir home_;
  fs::path bin_ = testsupport::write_stand_in_separator(home_.path());
  fs::path log_ = home_.path() / "separator.log";
  // An empty cache for each test: otherwise stems cached by an earlier test could answer, and the
  // expected counts of separator runs would depend on test order.
  ScopedEnv cache_{"XDG_CACHE_HOME", (home_.path() / "cache").string()};
  ScopedEnv bin_env_{"CORVANE_DEMUCS_BIN", bin_.string()};
  ScopedEnv log_env_{"STAND_IN_LOG", log_.string()};
  ScopedEnv stems_env_{"STAND_IN_STEMS", (dir_->path() / "stems").string()};
  ScopedEnv help_{"STAND_IN_HELP_STATUS", nullptr};
  ScopedEnv status_{"STAND_IN_STATUS", nullptr};
  // Declared after the environment members, so the host is built with those variables already in
  // place. It gets no library, as these commands work from the slots.
  CommandHost host_{std::nullopt};

  // Puts the analyses straight into the slots the commands read, so no test has to go through
  // analyze_song first.
  void fill(const SharedAnalysis& a, const SharedAnalysis& b) {
    store_analysis(host_.state().slot_a, a);
    store_analysis(host_.state().slot_b, b);
  }
  // Counts the log lines that are exactly "run". The count adds up over the whole test, so a
  // number that stays at 2 after another command means the cache answered.
  long separations() const {
    const auto lines = testsupport::read_lines(log_);
    return std::count(lines.begin(), lines.end(), "run");
  }
  // Gives the left channel, or an empty vector when there is no crossfade. Reading leaves the
  // crossfade in place: one test below calls this twice and expects the same samples.
  std::vector<float> last_left() {
    const auto last = desktop::commands::take_crossfade(host_.state());
    return last ? last->left : std::vector<float>{};
  }

  static inline platform::ScopedTempDir* dir_ = nullptr;
  static inline SharedAnalysis songs_[2];
};

TEST_F(StemCommands, StatusNamesTheSeparatorFound) {
  EXPECT_EQ(shown(call(host_, "stems_status")), R"({"available":true,"bin":")" + bin_.string() + "\"}");
  // Asked again on the same host, so the status has to be worked out per call and not remembered.
  // A binary that is found but fails is still named in "bin".
  ScopedEnv failing{"STAND_IN_HELP_STATUS", "1"};
  EXPECT_EQ(shown(call(host_, "stems_status")), R"({"available":false,"bin":")" + bin_.string() + "\"}");
}

TEST_F(StemCommands, StatusWithoutAnySeparator) {
  platform::ScopedTempDir empty;
  // The three settings close the variable, the search path and the home folder as places to find a
  // separator; "bin" is then null, not an empty string.
  ScopedEnv bin{"CORVANE_DEMUCS_BIN", nullptr};
  ScopedEnv path{"PATH", empty.path().string()};
  ScopedEnv home{"HOME", empty.path().string()};
  EXPECT_EQ(shown(call(host_, "stems_status")), R"({"available":false,"bin":null})");
}

TEST_F(StemCommands, EnabledOverridesRenderFromTheStems) {
  fill(songs_[0], songs_[1]);
  // Fixed times keep the renders below comparable. Six seconds from 20 s or from 4 s end at 26 s
  // or 10 s, inside the 30 s songs.
  const std::string fixed = R"("duration_secs":6,"preferred_exit_time":20,"preferred_entry_time":4)";
  const Answer plain = call(host_, "render_with_stems", "{\"options\":{" + fixed + "}}");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(separations(), 0);  // a plain render asks no separator
  const std::vector<float> mixes = last_left();
  EXPECT_GT(peak(mixes), 0.1f);

  const Answer stems =
      call(host_, "render_with_stems", "{\"options\":{" + fixed + R"(,"stem_overrides":{"enabled":true}}})");
  ASSERT_TRUE(stems) << stems.error();
  EXPECT_EQ(separations(), 2);  // both songs, once each
  EXPECT_GT(peak(last_left()), 0.1f);

  // Muting the stem that holds all the music silences the whole render:
  // the overrides reached it.  The stems come from the cache now.
  const Answer muted =
      call(host_, "render_with_stems",
           "{\"options\":{" + fixed + R"(,"stem_overrides":{"enabled":true,"drums":{"muted":true,"gain":0.8}}}})");
  ASSERT_TRUE(muted) << muted.error();
  EXPECT_EQ(separations(), 2);
  // The same length as the unmuted render shows that the zero peak below is silence and not an
  // empty result.
  EXPECT_EQ((*muted)["sample_count"], (*stems)["sample_count"]);
  // Exact zero needs no tolerance: the one stem with sound is muted and the other three hold only
  // zeros.
  EXPECT_EQ(peak(last_left()), 0.0f);

  // Muting a silent stem changes nothing audible.
  ASSERT_TRUE(
      call(host_, "render_with_stems",
           "{\"options\":{" + fixed + R"(,"stem_overrides":{"enabled":true,"vocals":[0, null, null, true, null]}}})"));
  EXPECT_GT(peak(last_left()), 0.1f);
}

TEST_F(StemCommands, DisabledOverridesNeedNoSeparator) {
  fill(songs_[0], songs_[1]);
  // Makes the separator's check fail, so a success below shows that disabled overrides do not
  // depend on it.
  ScopedEnv missing{"STAND_IN_HELP_STATUS", "1"};
  const Answer info =
      call(host_, "render_with_stems", R"({"options":{"stem_overrides":{"enabled":false,"vocals":{"gain":0}}}})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(separations(), 0);
  // With enabled overrides the missing separator is reported and the last
  // crossfade stays.
  const std::vector<float> before = last_left();
  EXPECT_EQ(shown(call(host_, "render_with_stems", R"({"options":{"stem_overrides":{"enabled":true}}})")),
            "err: Stem separation needs Demucs. Install it with `sudo apt install pipx` and `pipx install demucs`, "
            "then restart Corvane.");
  EXPECT_EQ(last_left(), before);
}

TEST_F(StemCommands, ExportStemsWritesEightFilesIntoANewFolder) {
  fill(songs_[0], songs_[1]);
  const fs::path out = home_.path() / "new" / "nested";
  // Neither "new" nor "nested" exists yet, so the command has to make the whole path. It answers
  // the number of files, four stems for two slots.
  EXPECT_EQ(shown(call(host_, "export_stems", Json{{"dir", out.string()}}.dump())), "8");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
  // A directory iterator promises no order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A-bass.wav", "A-drums.wav", "A-melody.wav", "A-vocals.wav", "B-bass.wav",
                                             "B-drums.wav", "B-melody.wav", "B-vocals.wav"}));
  const fs::path stems = dir_->path() / "stems";
  EXPECT_EQ(contents(out / "A-drums.wav"), contents(stems / "song_a" / "drums.wav"));
  EXPECT_EQ(contents(out / "B-drums.wav"), contents(stems / "song_b" / "drums.wav"));
  EXPECT_EQ(contents(out / "B-melody.wav"), contents(stems / "song_b" / "other.wav"));
  EXPECT_EQ(separations(), 2);

  // Again over the same files, with the same song in both slots: the cache
  // answers, and A's and B's files are the same.
  fill(songs_[1], songs_[1]);
  // A-drums.wav still holds song A's stem from the first export and now has to match B-drums.wav,
  // which proves that existing stem files are replaced.
  EXPECT_EQ(shown(call(host_, "export_stems", Json{{"dir", out.string()}}.dump())), "8");
  EXPECT_EQ(separations(), 2);
  for (const char* stem : {"drums", "bass", "vocals", "melody"}) {
    EXPECT_EQ(contents(out / (std::string("A-") + stem + ".wav")), contents(out / (std::string("B-") + stem + ".wav")));
  }
}

TEST_F(StemCommands, ExportStemsFailures) {
  // Changed on a copy, because the shared analysis is const and serves the other tests too.
  engine::SongAnalysis unsourced = *songs_[1];
  unsourced.source_path.reset();
  fill(songs_[0], std::make_shared<const engine::SongAnalysis>(std::move(unsourced)));
  const fs::path out = home_.path() / "out";
  EXPECT_EQ(shown(call(host_, "export_stems", Json{{"dir", out.string()}}.dump())), "err: song missing source path");
  // Song A's four files were written before.
  EXPECT_TRUE(fs::exists(out / "A-melody.wav"));
  EXPECT_FALSE(fs::exists(out / "B-drums.wav"));

  fill(songs_[0], songs_[1]);
  {
    // Song B was not separated in the export above, which stopped at its missing source path, so
    // this export has to start the separator for it.
    ScopedEnv failing{"STAND_IN_STATUS", "1"};
    const Answer a = call(host_, "export_stems", Json{{"dir", (home_.path() / "failed").string()}}.dump());
    // Song A is cached from above; song B's separation fails.
    EXPECT_EQ(shown(a), "err: demucs: demucs run failed: demucs exited with status 1");
  }
  // A file where the folder should be.
  std::ofstream(home_.path() / "file") << "x";
  // "file" is a regular file, so no folder can be made beneath it.
  const Answer mkdir = call(host_, "export_stems", Json{{"dir", (home_.path() / "file" / "sub").string()}}.dump());
  ASSERT_FALSE(mkdir);
  // Only the prefix is fixed; what follows is the cause and is left open.
  EXPECT_EQ(mkdir.error().rfind("mkdir: ", 0), 0u) << mkdir.error();

  // A stem file that is one of the slots' songs (here a hard link to song
  // B's file) is refused, and the song kept.
  const fs::path linked = home_.path() / "linked";
  fs::create_directories(linked);
  // A hard link is the same file under an unrelated path, so comparing paths would not notice it;
  // writing here would write into song B.
  fs::create_hard_link(*songs_[1]->source_path, linked / "A-vocals.wav");
  // Read before the export, so that a truncated or overwritten song shows in the comparison at the
  // end.
  const std::string song_b = contents(*songs_[1]->source_path);
  EXPECT_EQ(shown(call(host_, "export_stems", Json{{"dir", linked.string()}}.dump())),
            "err: copy A-vocals: the stem file is the song in slot b, not overwritten: " +
                (linked / "A-vocals.wav").string());
  EXPECT_EQ(contents(*songs_[1]->source_path), song_b);
}

}  // namespace
