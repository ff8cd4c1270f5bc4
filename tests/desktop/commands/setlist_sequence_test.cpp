// build_setlist_sequence over three generated library songs: one record per
// neighbouring pair carrying the very options the finder ranks for that
// pair (with the default weights, a built-in or a stored profile), and the
// refusals before and after the analyses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "desktop/commands/jobs.h"
#include "engine/engine.h"
#include "engine/mixing/dj_profile_store.h"
#include "engine/mixing/finder.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/library_db.h"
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
using engine::dj_profile::DjStyleProfile;

// Profile and count are taken as Json rather than typed values, so a test can send null, a string
// or a negative number. All three keys are written each time, and a null profile appears as an
// explicit null; a test that needs an absent key builds its own object.
std::string sequence_args(const std::vector<std::int64_t>& ids, Json profile, Json max_options) {
  return Json{{"songIds", ids}, {"profileId", std::move(profile)}, {"maxOptionsPerPair", std::move(max_options)}}
      .dump();
}

// Three 20-second songs at 118, 122 and 126 BPM with a breakdown each, in a
// library of their own; the profile folder is a private one.
class SetlistSequence : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share the same files and analyses and must not
  // change them. A failed assertion here only leaves this function.
  static void SetUpTestSuite() {
    songs_dir_ = new platform::ScopedTempDir();
    for (int i = 0; i < 3; ++i) {
      testsupport::SongSpec spec;
      spec.seconds = 20.0;
      spec.sample_rate = 22050;
      spec.bpm = 118.0 + 4.0 * i;
      spec.tonic = 2 * i;
      // The breakdown shifts by a second per song: 8 and 11 for the first, 10 and 13 for the last,
      // all inside the 20 seconds. With the differing tempo, tonic and seed, no two songs are
      // alike, so a mixed-up pair can show in the scores.
      spec.breakdowns = {{8.0 + i, 11.0 + i}};
      spec.seed = static_cast<std::uint32_t>(i + 1);
      files_[i] = songs_dir_->path() / ("song" + std::to_string(i) + ".wav");
      testsupport::write_float_wav(files_[i], testsupport::make_song(spec));
      auto analysis = engine::analyze_song(files_[i]);
      ASSERT_TRUE(analysis.has_value());
      analyses_[i] = std::move(*analysis);
    }
  }
  static void TearDownTestSuite() {
    delete songs_dir_;
    songs_dir_ = nullptr;
  }
  // Each test has a fresh library, so the shared files are added again and their ids kept by song
  // index. ids_[i], files_[i] and analyses_[i] therefore mean the same song.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) ids_[i] = db_.add(files_[i].string(), "Song " + std::to_string(i));
  }

  // The answer's options of one pair against the finder's own ranking.
  static void expect_options_of(const Json& options, int from, int to, std::size_t n, const DjStyleProfile* profile) {
    // The expectation is computed from the full analyses with the same limit and profile; a null
    // profile stands for the default weights. The limit is a maximum, so the count is compared
    // with what the finder returned, not with n.
    const auto expected = engine::find_transition_options_with_profile(analyses_[from], analyses_[to], n, profile);
    ASSERT_FALSE(expected.empty());
    // Must hold before the loop indexes options by k. The assertion leaves only this helper, and
    // the calling test carries on.
    ASSERT_EQ(options.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE("option " + std::to_string(k));
      const Json& o = options[k];
      const auto& e = expected[k];
      // Ranks count from 1 while k counts from 0. The times and scores below are compared exactly,
      // without tolerance, so the command has to reach the very same numbers as the direct call.
      EXPECT_EQ(o["rank"], k + 1);
      EXPECT_EQ(o["exit_time"], e.exit_time);
      EXPECT_EQ(o["entry_time"], e.entry_time);
      EXPECT_EQ(o["total_score"], e.scored.total);
      EXPECT_EQ(o["energy_score"], e.scored.energy);
      EXPECT_EQ(o["frequency_score"], e.scored.frequency);
      EXPECT_EQ(o["rhythm_score"], e.scored.rhythm);
      EXPECT_EQ(o["beat_score"], e.scored.beat_position);
      EXPECT_EQ(o["phrase_score"], e.scored.phrase);
      EXPECT_EQ(o["bar_energy_score"], e.scored.bar_energy);
      EXPECT_EQ(o["exit_zone_type"], std::string(engine::candidates::to_text(e.scored.pair.zone_a.kind)));
      EXPECT_EQ(o["entry_zone_type"], std::string(engine::candidates::to_text(e.scored.pair.zone_b.kind)));
      // Totals may tie but must not rise from one rank to the next.
      if (k > 0) {
        EXPECT_LE(o["total_score"].get<double>(), options[k - 1]["total_score"].get<double>());
      }
    }
  }

  static inline platform::ScopedTempDir* songs_dir_ = nullptr;
  static inline fs::path files_[3];
  static inline engine::SongAnalysis analyses_[3];
  // Declaration order matters from here on: the folder must exist before its path goes into the
  // environment, and the database before the host takes its library. Destruction runs in reverse,
  // so the host goes first and the folder last.
  platform::ScopedTempDir data_;
  testsupport::ScopedEnv data_home_{"XDG_DATA_HOME", data_.path().string()};
  testsupport::LibraryDb db_;
  std::int64_t ids_[3] = {};
  CommandHost host_{db_.library()};
};

TEST_F(SetlistSequence, ThreeSongsGiveTwoPairsInSetOrderWithTheFindersOptions) {
  const Answer answer = call(host_, "build_setlist_sequence", sequence_args({ids_[0], ids_[1], ids_[2]}, nullptr, 3));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_array());
  // Three songs have two neighbouring pairs, 0 to 1 and 1 to 2; the last song starts no pair.
  ASSERT_EQ(answer->size(), 2u);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE("pair " + std::to_string(p));
    const Json& pair = (*answer)[p];
    EXPECT_EQ(keys_of(pair),
              (std::vector<std::string>{"from_song_id", "to_song_id", "from_title", "to_title", "options"}));
    EXPECT_EQ(pair["from_song_id"], ids_[p]);
    EXPECT_EQ(pair["to_song_id"], ids_[p + 1]);
    EXPECT_EQ(pair["from_title"], "Song " + std::to_string(p));
    EXPECT_EQ(pair["to_title"], "Song " + std::to_string(p + 1));
    ASSERT_FALSE(pair["options"].empty());
    EXPECT_EQ(keys_of(pair["options"][0]),
              (std::vector<std::string>{"rank", "exit_time", "entry_time", "total_score", "energy_score",
                                        "frequency_score", "rhythm_score", "beat_score", "phrase_score",
                                        "bar_energy_score", "exit_zone_type", "entry_zone_type"}));
    expect_options_of(pair["options"], p, p + 1, 3, nullptr);
  }
}

TEST_F(SetlistSequence, ZeroOptionsGiveOneAndASongMayFollowItself) {
  // The ids 2, 2, 0 give the pairs 2 to 2 and 2 to 0: repeats are kept and the order is that of
  // the request, not of the library.
  const Answer answer = call(host_, "build_setlist_sequence", sequence_args({ids_[2], ids_[2], ids_[0]}, nullptr, 0));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[0]["from_song_id"], ids_[2]);
  EXPECT_EQ((*answer)[0]["to_song_id"], ids_[2]);
  // A limit of 0 was sent, yet the comparison uses 1: zero is raised to one option instead of
  // giving an empty list.
  expect_options_of((*answer)[0]["options"], 2, 2, 1, nullptr);
  expect_options_of((*answer)[1]["options"], 2, 0, 1, nullptr);
}

TEST_F(SetlistSequence, AProfileWeighsTheOptionsAndAnUnknownIdWeighsLikeNone) {
  const std::vector<std::int64_t> two = {ids_[0], ids_[1]};
  const Answer built_in = call(host_, "build_setlist_sequence", sequence_args(two, "techno_hard_cut", 2));
  ASSERT_TRUE(built_in) << built_in.error();
  const DjStyleProfile techno = DjStyleProfile::techno_hard_cut();
  expect_options_of((*built_in)[0]["options"], 0, 1, 2, &techno);

  // A stored profile of the user's, found by its id in the profile folder.
  DjStyleProfile mine = DjStyleProfile::neutral();
  mine.id = "mine";
  // With a single weight of 1.0 and the rest zero, the total must equal the beat score, which the
  // loop further down checks for each option.
  mine.weights = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};  // only the beat position counts
  // Resolved after the fixture has pointed XDG_DATA_HOME at its own folder, so saving does not
  // touch the real profiles of whoever runs the test.
  const auto folder = engine::dj_profile_store::default_store_dir();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  ASSERT_TRUE(engine::dj_profile_store::save_profile(*folder, mine).has_value());
  const Answer stored = call(host_, "build_setlist_sequence", sequence_args(two, "mine", 2));
  ASSERT_TRUE(stored) << stored.error();
  // Compared against the profile in memory, so the weights must also survive being saved and
  // loaded.
  expect_options_of((*stored)[0]["options"], 0, 1, 2, &mine);
  for (const auto& o : (*stored)[0]["options"]) EXPECT_EQ(o["total_score"], o["beat_score"]);

  const Answer unknown = call(host_, "build_setlist_sequence", sequence_args(two, "no_such_profile", 2));
  // Leaves profileId out altogether, where the other calls send a value or null. The key is
  // optional, unlike maxOptionsPerPair.
  const Answer none = call(host_, "build_setlist_sequence", Json{{"songIds", two}, {"maxOptionsPerPair", 2}}.dump());
  ASSERT_TRUE(unknown) << unknown.error();
  ASSERT_TRUE(none) << none.error();
  // Whole answers are compared, so an unknown id gives neither an error nor a trace in the output.
  // The check against the finder below then covers both.
  EXPECT_EQ(*unknown, *none);
  expect_options_of((*none)[0]["options"], 0, 1, 2, nullptr);
}

// The analysis job hands on no song's samples, only what the options are
// found from (their very options above), so a set of any length holds one
// song's samples at a time: 200 songs of 40 s no longer take 4 GB.
TEST_F(SetlistSequence, TheAnalysesHandedOnHoldNoSamples) {
  // The first file is given twice: results come back in input order, with an entry of its own for
  // the repeat.
  const auto measured = desktop::commands::setlist_analyze_job({files_[0], files_[1], files_[0]});
  ASSERT_TRUE(measured.has_value()) << measured.error();
  ASSERT_EQ(measured->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("song " + std::to_string(i));
    const auto& song = (*measured)[i];
    // Maps the positions 0, 1, 2 back to the songs 0, 1, 0.
    const engine::SongAnalysis& full = analyses_[i == 1 ? 1 : 0];
    // The audio object itself remains and keeps its sample rate and channel count; only the frames
    // are gone.
    EXPECT_EQ(song.analysis.audio->frames(), 0u);
    EXPECT_EQ(song.analysis.audio->sample_rate, full.audio->sample_rate);
    EXPECT_EQ(song.analysis.audio->channels, full.audio->channels);
    EXPECT_EQ(song.analysis.bpm, full.bpm);
    EXPECT_EQ(song.analysis.zones.size(), full.zones.size());
    EXPECT_EQ(song.measures.scoring.zones.size(), full.zones.size());
  }
}

TEST_F(SetlistSequence, RefusalsAndFailedAnalyses) {
  const std::string missing_max = "err: invalid args `maxOptionsPerPair` for command `build_setlist_sequence`: ";
  const struct {
    std::string args;
    std::string answer;
  } cases[] = {
      {sequence_args({ids_[0]}, nullptr, 3), "err: need at least 2 songs to build a sequence"},
      {sequence_args({}, nullptr, 3), "err: need at least 2 songs to build a sequence"},
      {sequence_args({ids_[0], 999, ids_[2]}, nullptr, 3), "err: song_id 999 not in library"},
      {Json{{"songIds", {ids_[0], ids_[1]}}}.dump(),
       missing_max + "command build_setlist_sequence missing required key maxOptionsPerPair"},
  };
  // The last case lacks profileId as well, but the error names only maxOptionsPerPair.
  for (const auto& c : cases) EXPECT_EQ(shown(call(host_, "build_setlist_sequence", c.args)), c.answer) << c.args;
  // Only the start of the message is fixed here; the wording after it is left open.
  EXPECT_TRUE(shown(call(host_, "build_setlist_sequence", sequence_args({ids_[0], ids_[1]}, nullptr, -1)))
                  .starts_with(missing_max))
      << "a negative count is an argument error";

  // One id is checked before the library: no library is needed for it.
  CommandHost without(std::nullopt);
  EXPECT_EQ(shown(call(without, "build_setlist_sequence", sequence_args({ids_[0]}, nullptr, 3))),
            "err: need at least 2 songs to build a sequence");
  // Two ids pass the count check, so this call gets as far as the absent library.
  EXPECT_EQ(shown(call(without, "build_setlist_sequence", sequence_args({ids_[0], ids_[1]}, nullptr, 3))),
            "err: Library not initialized");

  // A library song whose file is no longer audio.
  const fs::path broken = data_.path() / "broken.wav";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command reads the file.
  std::ofstream(broken) << "no longer audio";
  const std::int64_t broken_id = db_.add(broken.string(), "Broken");
  // One unreadable song in the middle fails the whole request with its path in the message; no
  // partial sequence is returned.
  EXPECT_EQ(shown(call(host_, "build_setlist_sequence", sequence_args({ids_[0], broken_id, ids_[2]}, nullptr, 3))),
            "err: analyze " + broken.string() + ": unsupported format or no audio tracks found");
}

}  // namespace
