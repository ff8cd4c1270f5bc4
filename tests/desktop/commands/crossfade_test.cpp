// The jam's road through the commands: two generated songs analysed into
// slots "a" and "b", the crossfade rendered, previewed and exported, each
// file read back by ffprobe; the crossfade commands' error texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "engine/engine.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/beat_pairs.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::keys_of;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using desktop::commands::SharedAnalysis;
using desktop::commands::SlotSong;
using testsupport::ScopedEnv;

// Building the object and dumping it escapes the path, so a quote or backslash in a folder name
// cannot break the argument text.
std::string analyze_args(const fs::path& path, const char* slot) {
  return Json{{"path", path.string()}, {"slot", slot}}.dump();
}
// The key varies because the file exports take "path" while export_stems takes "dir".
std::string path_args(const char* key, const fs::path& path) { return Json{{key, path.string()}}.dump(); }

// The two songs are made once for the suite and only read by the tests. Home folder, environment
// and host are new for each test, so no slot, kept crossfade or output file passes from one test
// to the next.
class CrossfadeCommands : public ::testing::Test {
 protected:
  // The second song reuses the spec and changes tempo, tonic and seed, keeping the 40 seconds. The
  // pair has to differ: the jam test expects is_same_track to be false and a similarity below 0.7.
  static void SetUpTestSuite() {
    dir_ = new platform::ScopedTempDir();
    testsupport::SongSpec spec;
    spec.seconds = 40.0;
    spec.bpm = 120.0;
    song_a_ = dir_->path() / "a.wav";
    testsupport::write_float_wav(song_a_, testsupport::make_song(spec));
    spec.bpm = 124.0;
    spec.tonic = 7;
    spec.seed = 2;
    song_b_ = dir_->path() / "b.wav";
    testsupport::write_float_wav(song_b_, testsupport::make_song(spec));
  }
  // Deleting the folder here removes the songs when the suite ends. The two path variables keep
  // their text but no longer name existing files.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The order of these members matters. The environment values are built from this folder's path,
  // so it must come first, and the host comes last so that it starts with the variables already
  // set and is destroyed before they are.
  platform::ScopedTempDir home_;
  ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  ScopedEnv tmp_{"TMPDIR", (home_.path() / "tmp").string()};
  CommandHost host_{std::nullopt};

  // TMPDIR only names a folder and does not make it, so it has to exist before a command asks for
  // a temporary file.
  void SetUp() override { fs::create_directories(home_.path() / "tmp"); }

  static inline platform::ScopedTempDir* dir_ = nullptr;
  static inline fs::path song_a_, song_b_;
};

// The steps depend on each other through the one host: both slots must be filled before a render,
// and preview and exports work on the crossfade the render left there. Moving a step up would turn
// it into one of the error cases further down.
TEST_F(CrossfadeCommands, TheJamRoad) {
  ASSERT_TRUE(call(host_, "analyze_song", analyze_args(song_a_, "a")));
  ASSERT_TRUE(call(host_, "analyze_song", analyze_args(song_b_, "b")));

  const Answer info = call(host_, "generate_crossfade", R"({"options":{}})");
  ASSERT_TRUE(info) << info.error();
  // Comparing a list checks the order of the keys as well as their names, so a field added,
  // dropped or moved in the answer must be changed here too.
  EXPECT_EQ(keys_of(*info), (std::vector<std::string>{"duration_secs", "sample_count", "exit_time", "entry_time",
                                                      "is_same_track", "similarity"}));
  // The count is per channel, not for left and right together: it is compared with the size of the
  // left channel below.
  const auto frames = (*info)["sample_count"].get<std::int64_t>();
  // 8 * 44100 is 352800 frames. The bound is strict, so the result must hold more than the bare
  // fade.
  EXPECT_GT(frames, 8 * 44100);  // at least the 8-second fade
  EXPECT_DOUBLE_EQ((*info)["duration_secs"].get<double>(), static_cast<double>(frames) / 44100.0);
  EXPECT_EQ((*info)["is_same_track"], false);
  EXPECT_LT((*info)["similarity"].get<double>(), 0.7);
  {
    // The kept crossfade is the one whose figures were answered.
    const auto last = desktop::commands::take_crossfade(host_.state());
    // Despite its name, take_crossfade leaves the crossfade in the state: the preview and both
    // exports after this block still find it.
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(static_cast<std::int64_t>(last->left.size()), frames);
    EXPECT_EQ(last->exit_time, (*info)["exit_time"].get<double>());
    EXPECT_EQ(last->entry_time, (*info)["entry_time"].get<double>());
  }

  // The preview: 16-bit stereo at the crossfade's rate, in the app folder.
  const Answer preview = call(host_, "get_crossfade_audio");
  ASSERT_TRUE(preview) << preview.error();
  // The first two parts are the folder set as XDG_DATA_HOME; the commands add the rest. The name
  // is fixed, so a later preview lands on the same file.
  const fs::path preview_path = home_.path() / "data" / "com.corvane.app" / "temp" / "preview.wav";
  EXPECT_EQ(preview->get<std::string>(), preview_path.string());
  const auto p = testsupport::ffprobe_stream(preview_path);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->codec, "pcm_s16le");
  EXPECT_EQ(p->channels, 2);
  EXPECT_EQ(p->sample_rate, 44100u);
  // PCM keeps each frame, so the file must match the answered count exactly, with nothing cut or
  // padded.
  EXPECT_EQ(p->frames, frames);

  // The WAV export: 32-bit float stereo at the path given.
  const fs::path wav = home_.path() / "jam.wav";
  // The answer is a JSON string, so its one-line form keeps the quotes, and the expected text has
  // to include them.
  EXPECT_EQ(shown(call(host_, "export_audio", path_args("path", wav))), "\"Saved to " + wav.string() + "\"");
  const auto w = testsupport::ffprobe_stream(wav);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->codec, "pcm_f32le");
  EXPECT_EQ(w->channels, 2);
  EXPECT_EQ(w->sample_rate, 44100u);
  EXPECT_EQ(w->frames, frames);

  // The MP3 export through the real encoder; its temporary WAV is gone.
  const fs::path mp3 = home_.path() / "jam.mp3";
  EXPECT_EQ(shown(call(host_, "export_mp3", path_args("path", mp3))), "\"Saved to " + mp3.string() + "\"");
  // The frame count is left out for this file. MP3 is coded in blocks of fixed size with padding,
  // so its length need not equal the crossfade's.
  const auto m = testsupport::ffprobe_stream(mp3);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->codec, "mp3");
  EXPECT_EQ(m->channels, 2);
  EXPECT_EQ(m->sample_rate, 44100u);
  // TMPDIR points to this folder, so a temporary file left there by an earlier command in this
  // test would fail the check as well.
  EXPECT_TRUE(fs::is_empty(home_.path() / "tmp"));

  // A render with a profile replaces the last crossfade; the next preview
  // shows the new one.
  const Answer profiled = call(host_, "generate_crossfade_with_profile",
                               R"({"options":{"duration_secs":4},"profileId":"techno_hard_cut"})");
  ASSERT_TRUE(profiled) << profiled.error();
  ASSERT_TRUE(call(host_, "get_crossfade_audio"));
  const auto again = testsupport::ffprobe_stream(preview_path);
  ASSERT_TRUE(again);
  // The expected count comes from the second answer, not from frames, so a preview still holding
  // the first render is noticed if the lengths differ.
  EXPECT_EQ(again->frames, (*profiled)["sample_count"].get<std::int64_t>());
}

// Both slots share one analysis object, stored directly, so the song is analysed once. Equal songs
// are no error: the answer reports them with is_same_track and a similarity of exactly 1.0, and
// the crossfade is kept as usual.
TEST_F(CrossfadeCommands, TheSameSongInBothSlotsIsStillRendered) {
  auto analysis = engine::analyze_song(song_a_);
  ASSERT_TRUE(analysis);
  const SharedAnalysis shared = std::make_shared<const engine::SongAnalysis>(std::move(*analysis));
  store_analysis(host_.state().slot_a, shared);
  store_analysis(host_.state().slot_b, shared);
  const Answer info =
      call(host_, "generate_crossfade", R"({"options":[6, "s-curve", "off", false, null, null, null]})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["is_same_track"], true);
  EXPECT_EQ((*info)["similarity"], 1.0);
  EXPECT_GT((*info)["sample_count"].get<std::int64_t>(), 0);
  EXPECT_NE(desktop::commands::take_crossfade(host_.state()), nullptr);
}

TEST_F(CrossfadeCommands, TheMeasuresKeptWithASlotChangeNoRender) {
  ASSERT_TRUE(call(host_, "analyze_song", analyze_args(song_a_, "a")));
  ASSERT_TRUE(call(host_, "analyze_song", analyze_args(song_b_, "b")));
  // These are copies of the slots' contents. The loop stores into the slots again and again, so it
  // needs the analysis and measures from somewhere that does not change.
  const SlotSong a = *host_.state().slot_a.lock_safe();
  const SlotSong b = *host_.state().slot_b.lock_safe();
  ASSERT_NE(a.measures, nullptr);
  ASSERT_NE(b.measures, nullptr);
  struct Case {
    const char* command;
    const char* args;
  };
  // The rows take different ways through the render: the page's defaults, a longer linear fade
  // with the style off, and a named profile.
  const Case cases[] = {
      {"generate_crossfade", R"({"options":{}})"},
      {"generate_crossfade", R"({"options":{"duration_secs":12,"curve":"linear","dj_style":"off"}})"},
      {"generate_crossfade_with_profile", R"({"options":{},"profileId":"techno_hard_cut"})"},
  };
  for (const Case& c : cases) {
    // Both slots are filled again in each round, because the second half of the round before left
    // them without measures.
    store_analysis(host_.state().slot_a, a.analysis, a.measures);
    store_analysis(host_.state().slot_b, b.analysis, b.measures);
    const Answer kept = call(host_, c.command, c.args);
    ASSERT_TRUE(kept) << kept.error();
    // This has to be fetched before the second render, which replaces the crossfade in the state.
    const auto with_measures = desktop::commands::take_crossfade(host_.state());
    // The same songs without their measures: the render measures them.
    store_analysis(host_.state().slot_a, a.analysis);
    store_analysis(host_.state().slot_b, b.analysis);
    const Answer fresh = call(host_, c.command, c.args);
    ASSERT_TRUE(fresh) << fresh.error();
    const auto measured_here = desktop::commands::take_crossfade(host_.state());
    // Answers and samples must be equal without tolerance. Kept measures may save work, but a
    // difference in a single sample means they changed the result.
    EXPECT_EQ(*kept, *fresh) << c.command << " " << c.args;
    EXPECT_TRUE(with_measures->left == measured_here->left) << c.command << " " << c.args;
    EXPECT_TRUE(with_measures->right == measured_here->right) << c.command << " " << c.args;
  }
}

// The jam as the page makes it, on pairs of generated songs whose first
// beats lie anywhere in the bar: both analysed into their slots, the
// crossfade made with the page's default options.  B's kicks in the last
// 20 s (the end of the fade and B's tail) fall on A's beats as its lead-in
// set them going.
class BeatMatchedJam : public ::testing::TestWithParam<std::size_t> {
 protected:
  // The songs go into this folder as well, since each pair needs its own two files. It is declared
  // first because the next member uses its path.
  platform::ScopedTempDir home_;
  ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  CommandHost host_{std::nullopt};
};

TEST_P(BeatMatchedJam, BsKicksFallOnAsBeats) {
  // The parameter is only an index, so the trace on the next line adds the pair's name to failure
  // messages.
  const testsupport::BeatPair pair = testsupport::beat_pairs()[GetParam()];
  SCOPED_TRACE(pair.name);
  const fs::path a = home_.path() / "a.wav", b = home_.path() / "b.wav";
  testsupport::write_float_wav(a, testsupport::make_groove_song(pair.a));
  testsupport::write_float_wav(b, testsupport::make_groove_song(pair.b));
  ASSERT_TRUE(call(host_, "analyze_song", analyze_args(a, "a")));
  ASSERT_TRUE(call(host_, "analyze_song", analyze_args(b, "b")));
  const Answer info = call(host_, "generate_crossfade", R"({"options":{}})");
  ASSERT_TRUE(info) << info.error();
  const auto last = desktop::commands::take_crossfade(host_.state());
  ASSERT_NE(last, nullptr);
  const auto& r = *last;
  EXPECT_EQ(r.exit_time, (*info)["exit_time"].get<double>());
  // The fade start and exit time come from the render itself, so the beats are matched against the
  // place the engine chose and not a fixed one.
  const auto m = testsupport::match_beats(r.mono, r.sample_rate, r.fade_start, r.exit_time, pair, 20.0, 0.010);
  // Multiplying first matters, as 9 / 10 alone is zero in integers: 40 expected kicks ask for at
  // least 36. Without this bound a mix with no kicks found would pass the next check as 0 >= 0.
  EXPECT_GE(m.late_kicks, m.late_expected * 9 / 10) << m.late_expected << " expected";
  // The share is taken of the kicks found, not of those expected: with 36 found the limit is 34.2,
  // so 35 must lie on the grid.
  EXPECT_GE(static_cast<double>(m.late_on_grid), 0.95 * static_cast<double>(m.late_kicks))
      << m.late_on_grid << " of " << m.late_kicks << " on A's grid";
}

// The end of the range is exclusive and follows the list, so a pair added to beat_pairs gets its
// test with no change here.
INSTANTIATE_TEST_SUITE_P(Pairs, BeatMatchedJam, ::testing::Range<std::size_t>(0, testsupport::beat_pairs().size()));

// A stand-in analysis: the commands below fail before anything reads it.
SharedAnalysis placeholder(std::optional<fs::path> source) {
  // Only the source path is set. Passing none is how the cases below reach the errors about
  // missing source files.
  engine::SongAnalysis a;
  a.source_path = std::move(source);
  return std::make_shared<const engine::SongAnalysis>(std::move(a));
}

TEST_F(CrossfadeCommands, ErrorTexts) {
  // This folder stays empty and serves as both PATH and HOME. It is declared before the variables,
  // so it outlives them.
  platform::ScopedTempDir bin;
  // No separator anywhere: an empty search path and a home without one.
  ScopedEnv path{"PATH", bin.path().string()};
  ScopedEnv home{"HOME", bin.path().string()};
  ScopedEnv demucs{"CORVANE_DEMUCS_BIN", nullptr};
  const std::string enabled = R"({"options":{"stem_overrides":{"enabled":true}}})";
  const std::string plain = R"({"options":{}})";
  struct Case {
    const char* what;
    int filled;  // 0: no slot, 1: "a" only, 2: both
    // Whether the filled slots carry a source path.
    bool sources;
    const char* command;
    std::string args;
    std::string answer;
  };
  // The rows also fix which error comes first when several apply. Song A is reported before song
  // B. Empty slots come before the missing separator, and so do missing source files, though no
  // row has a separator. Profile ids are matched by case: "Neutral" is unknown. The texts differ
  // between commands: export_mp3 speaks of a mix where export_audio speaks of a crossfade, and the
  // two stem commands word the same lack differently.
  const Case cases[] = {
      {"empty slots", 0, true, "generate_crossfade", plain, "err: Song A not analyzed"},
      {"empty slots", 0, true, "generate_crossfade_with_profile", R"({"options":{},"profileId":"neutral"})",
       "err: Song A not analyzed"},
      {"empty slots", 0, true, "render_with_stems", enabled, "err: Song A not analyzed"},
      {"empty slots", 0, true, "export_stems", path_args("dir", home_.path() / "stems"), "err: Song A not analyzed"},
      {"slot b empty", 1, true, "generate_crossfade", plain, "err: Song B not analyzed"},
      {"slot b empty", 1, true, "generate_crossfade_with_profile", R"({"options":{},"profileId":"neutral"})",
       "err: Song B not analyzed"},
      {"slot b empty", 1, true, "render_with_stems", plain, "err: Song B not analyzed"},
      {"slot b empty", 1, true, "export_stems", path_args("dir", home_.path() / "stems"), "err: Song B not analyzed"},
      {"no crossfade", 2, true, "get_crossfade_audio", "{}", "err: No crossfade generated yet"},
      {"no crossfade", 2, true, "export_audio", path_args("path", home_.path() / "x.wav"),
       "err: No crossfade generated yet"},
      {"no crossfade", 2, true, "export_mp3", path_args("path", home_.path() / "x.mp3"), "err: No mix generated yet"},
      {"unknown profile", 2, true, "generate_crossfade_with_profile", R"({"options":{},"profileId":"Neutral"})",
       "err: unknown dj profile: Neutral"},
      {"separator missing", 2, true, "render_with_stems", enabled,
       "err: Stem separation needs Demucs. Install it with `sudo apt install pipx` and `pipx install demucs`, "
       "then restart Corvane."},
      {"no source files", 2, false, "render_with_stems", enabled,
       "err: Stem mixing needs the original audio files — re-import the songs and try again."},
      {"separator missing", 2, true, "export_stems", path_args("dir", home_.path() / "stems"),
       "err: demucs: demucs CLI not on PATH; install with `sudo apt install pipx` and `pipx install demucs`"},
      {"no source files", 2, false, "export_stems", path_args("dir", home_.path() / "stems"),
       "err: song missing source path"},
      {"options missing", 2, true, "generate_crossfade", "{}",
       "err: invalid args `options` for command `generate_crossfade`: command generate_crossfade missing required "
       "key options"},
      {"profile id missing", 2, true, "generate_crossfade_with_profile", plain,
       "err: invalid args `profileId` for command `generate_crossfade_with_profile`: command "
       "generate_crossfade_with_profile missing required key profileId"},
      {"six-element options", 2, true, "render_with_stems", R"({"options":[8, "linear", "none", true, null, null]})",
       "err: invalid args `options` for command `render_with_stems`: invalid length 6, expected struct "
       "CrossfadeOptions with 7 elements"},
  };
  for (const auto& c : cases) {
    // A host for each case, so slots filled by one row cannot hide the empty-slot error of
    // another.
    CommandHost host(std::nullopt);
    if (c.filled >= 1)
      store_analysis(host.state().slot_a, placeholder(c.sources ? std::optional(song_a_) : std::nullopt));
    // With filled at 2 both conditions hold, and with 1 only the first, so slot "b" is never
    // filled alone.
    if (c.filled >= 2)
      store_analysis(host.state().slot_b, placeholder(c.sources ? std::optional(song_b_) : std::nullopt));
    EXPECT_EQ(shown(call(host, c.command, c.args)), c.answer) << c.what << ": " << c.command;
    // A command that fails must not leave a crossfade behind, or a later export would write a
    // result nobody was given.
    EXPECT_EQ(desktop::commands::take_crossfade(host.state()), nullptr) << c.what;
  }
  // The exports must find out that there is no crossfade before they create their file, so a
  // failure leaves no empty one at the user's path.
  EXPECT_FALSE(fs::exists(home_.path() / "x.wav"));
  EXPECT_FALSE(fs::exists(home_.path() / "x.mp3"));
}

TEST_F(CrossfadeCommands, AFailedRenderCommandKeepsTheLastCrossfade) {
  // Two samples per channel at 8000 Hz are easy to tell from a real render, so a replaced
  // crossfade would show.
  engine::crossfade::CrossfadeResult kept;
  kept.left = kept.right = kept.mono = {0.25f, -0.25f};
  kept.sample_rate = 8000;
  desktop::commands::store_crossfade(host_.state(), kept);
  // With both slots filled, the failures below come from the unknown profile and the short options
  // array, not from a missing song.
  store_analysis(host_.state().slot_a, placeholder(song_a_));
  store_analysis(host_.state().slot_b, placeholder(song_b_));
  EXPECT_FALSE(call(host_, "generate_crossfade_with_profile", R"({"options":{},"profileId":"nope"})"));
  EXPECT_FALSE(call(host_, "generate_crossfade", R"({"options":[1]})"));
  const auto last = desktop::commands::take_crossfade(host_.state());
  ASSERT_NE(last, nullptr);
  // The old samples must still be there: a failed render neither clears nor overwrites what the
  // user could still export.
  EXPECT_EQ(last->left, kept.left);
}

}  // namespace
