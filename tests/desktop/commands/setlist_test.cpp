// The set-list render over three generated library songs: its length and
// rate read back from the file, one song at another rate, and every refusal
// before and after the analyses.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "desktop/commands/dispatch.h"
#include "desktop/commands/setlist_records.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/file_contents.h"
#include "tests/support/library_db.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using testsupport::file_contents;

// Two transitions: out of each song at 6 s into the next at 1 s over 2 s.
const Json kPicks =
    Json::array({{{"exit_time_secs", 6}, {"entry_time_secs", 1}, {"fade_secs", 2}},
                 {{"exit_time_secs", 6.0}, {"entry_time_secs", 1.0}, {"fade_secs", 2.0}, {"curve", "s-curve"}}});

// Picks go in as ready JSON, so one helper serves the object form, the array form and malformed
// picks alike. The text is what the command parses, which means type errors are found by the
// command and not here.
std::string render_args(const std::vector<std::int64_t>& ids, const Json& picks, const std::string& out) {
  return Json{{"songIds", ids}, {"picks", picks}, {"outPath", out}}.dump();
}

// Three 8-second songs, the second at 48 kHz, in a library of their own.
class Setlist : public ::testing::Test {
 protected:
  // Runs before each test, so a test may overwrite or truncate a song without touching the next
  // one. Song 0, 1 and 2 get 118, 122 and 126 BPM, tonics 0, 2 and 4 and seeds 1 to 3, so no two
  // files are alike.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      testsupport::SongSpec spec;
      spec.seconds = 8.0;
      spec.bpm = 118.0 + 4.0 * i;
      spec.tonic = 2 * i;
      // One odd rate among three: a set that begins with song 0 has to bring song 1 to 44.1 kHz,
      // and one that begins with song 1 has to bring song 0 to 48 kHz.
      spec.sample_rate = i == 1 ? 48000 : 44100;
      spec.seed = static_cast<std::uint32_t>(i + 1);
      files_[i] = dir_.path() / ("song" + std::to_string(i) + ".wav");
      testsupport::write_float_wav(files_[i], testsupport::make_song(spec));
      ids_[i] = db_.add(files_[i].string(), "Song " + std::to_string(i));
    }
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  // Since every entry is listed, a leftover temporary file fails the comparison whatever it is
  // called.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declaration order matters: host_ is built from db_, and members are destroyed in reverse, so
  // the folder outlives both the host and the library that name files in it.
  platform::ScopedTempDir dir_;
  testsupport::LibraryDb db_;
  fs::path files_[3];
  std::int64_t ids_[3] = {};
  // The library is handed over before SetUp adds the songs, so the host has to find songs added
  // after it was built.
  CommandHost host_{db_.library()};
};

TEST_F(Setlist, ThreeSongsRenderToOneStereoFloatFileOfTheExpectedLength) {
  const fs::path out = dir_.path() / "set.wav";
  const Answer info = call(host_, "render_setlist_to_wav", render_args({ids_[0], ids_[1], ids_[2]}, kPicks, out));
  ASSERT_TRUE(info) << info.error();
  std::vector<std::string> keys;
  // Collected in iteration order, so the comparison pins the order of the keys as well as their
  // names.
  for (const auto& [k, v] : info->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"out_path", "duration_secs", "sample_count", "peak"}));
  // 6 s of song 0, a 2 s fade, 3 s of song 1 (from 3 s to its exit at 6 s),
  // a 2 s fade and song 2's last 5 s: 18 s at the first song's 44.1 kHz.
  EXPECT_EQ((*info)["out_path"], out.string());
  EXPECT_EQ((*info)["sample_count"], 18 * 44100);
  EXPECT_EQ((*info)["duration_secs"], 18.0);
  // The lower bound catches a silent mix. The upper one lies above 1.0 because float samples are
  // not limited to full scale where two songs overlap.
  EXPECT_GT((*info)["peak"].get<double>(), 0.1);
  EXPECT_LT((*info)["peak"].get<double>(), 1.5);
  // Read back from the file, so the numbers in the answer are checked against what was really
  // written.
  const auto stream = testsupport::ffprobe_stream(out);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->codec, "pcm_f32le");
  EXPECT_EQ(stream->sample_rate, 44100u);
  EXPECT_EQ(stream->channels, 2);
  EXPECT_EQ(stream->frames, 18 * 44100);
  // Nothing else is left beside the file.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"set.wav", "song0.wav", "song1.wav", "song2.wav"}));
}

// Songs 1, 0, 0 with the same picks again last 6 + 2 + 3 + 2 + 5 = 18 s, now counted at 48 kHz:
// 864000 frames. The second transition leaves song 0 and enters it again, so a repeated id must be
// accepted.
TEST_F(Setlist, TheFirstSongsRateIsTheMixesAndASongMayFollowItself) {
  const fs::path out = dir_.path() / "set48.wav";
  const Answer info = call(host_, "render_setlist_to_wav", render_args({ids_[1], ids_[0], ids_[0]}, kPicks, out));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["sample_count"], 18 * 48000);
  const auto stream = testsupport::ffprobe_stream(out);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->sample_rate, 48000u);
  EXPECT_EQ(stream->frames, 18 * 48000);

  // A relative outPath is answered as given.
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  const Answer relative =
      call(host_, "render_setlist_to_wav", render_args({ids_[0], ids_[2]}, Json::array({kPicks[0]}), "rel.wav"));
  // The working directory belongs to the whole process. It is restored before the first assertion
  // that could leave the test, so later tests never start inside a folder that is gone.
  fs::current_path(before);
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_EQ((*relative)["out_path"], "rel.wav");
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "rel.wav"));
}

// [exit, entry, fade] is the pick without a curve: equal-power gains, the
// same file to the byte as the object form.
TEST_F(Setlist, APickOfThreeElementsRendersAsTheObjectWithoutACurve) {
  const fs::path from_objects = dir_.path() / "objects.wav";
  const fs::path from_arrays = dir_.path() / "arrays.wav";
  const fs::path from_linear = dir_.path() / "linear.wav";
  const std::vector<std::int64_t> two = {ids_[0], ids_[2]};
  ASSERT_TRUE(call(host_, "render_setlist_to_wav", render_args(two, Json::array({kPicks[0]}), from_objects)));
  ASSERT_TRUE(call(host_, "render_setlist_to_wav", render_args(two, Json::parse("[[6, 1, 2]]"), from_arrays)));
  ASSERT_TRUE(
      call(host_, "render_setlist_to_wav", render_args(two, Json::parse(R"([[6, 1, 2, "linear"]])"), from_linear)));
  const std::string objects = file_contents(from_objects);
  // Two songs and one pick give 6 + 2 + 5 = 13 s, at 8 bytes a frame (two channels of 4-byte
  // floats); the header makes the file strictly larger. Without this check two empty files would
  // also compare equal.
  EXPECT_GT(objects.size(), 13u * 44100u * 8u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, over 4 MB each, on a
  // mismatch.
  EXPECT_TRUE(file_contents(from_arrays) == objects) << "the three-element pick renders differently";
  EXPECT_FALSE(file_contents(from_linear) == objects) << "the curve is not read at all";
}

TEST_F(Setlist, RefusalsBeforeAnythingIsAnalysed) {
  const std::string out = (dir_.path() / "set.wav").string();
  const std::vector<std::int64_t> three = {ids_[0], ids_[1], ids_[2]};
  const std::string picks_error = "err: invalid args `picks` for command `render_setlist_to_wav`: ";
  // In the last case the first pick has a null curve, yet the error is about the second pick's
  // "2": null passes as no curve at all.
  const struct {
    std::string args;
    std::string answer;
  } cases[] = {
      {render_args({ids_[0]}, Json::array(), out), "err: need at least 2 songs"},
      {render_args(three, Json::array({kPicks[0]}), out), "err: expected 2 picks for 3 songs, got 1"},
      {render_args({ids_[0], 999, ids_[2]}, kPicks, out), "err: song_id 999 not in library"},
      // The mix would replace one of its own songs, however the path is spelt.
      {render_args(three, kPicks, files_[1].string()),
       "err: outPath is a song of the set, not overwritten: " + files_[1].string()},
      {render_args(three, kPicks, (dir_.path() / "." / "song2.wav").string()),
       "err: outPath is a song of the set, not overwritten: " + (dir_.path() / "." / "song2.wav").string()},
      {render_args(three, Json::array({kPicks[0], {{"exit_time_secs", 6}, {"entry_time_secs", 1}}}), out),
       picks_error + "missing field `fade_secs`"},
      {render_args(three, Json::array({{6, 1, 2, nullptr}, {6, 1, "2", "linear"}}), out),
       picks_error + "invalid type: string \"2\", expected f64"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(call(host_, "render_setlist_to_wav", c.args)), c.answer) << c.args;
  // Checked once after the loop: none of the refused calls may have created the output.
  EXPECT_FALSE(fs::exists(out));
  // A host with no library refuses even arguments that would otherwise render.
  CommandHost without(std::nullopt);
  EXPECT_EQ(shown(call(without, "render_setlist_to_wav", render_args(three, kPicks, out))),
            "err: Library not initialized");
}

TEST_F(Setlist, TheFileIsReplacedByRenameSoALinkThereIsNotFollowed) {
  // The link's target lies in a folder of its own, away from the songs and the output.
  platform::ScopedTempDir other;
  const fs::path target = other.path() / "keep.txt";
  std::ofstream(target) << "not a set";
  const fs::path out = dir_.path() / "set.wav";
  fs::create_symlink(target, out);
  ASSERT_TRUE(call(host_, "render_setlist_to_wav", render_args({ids_[0], ids_[2]}, Json::array({kPicks[0]}), out)));
  // Writing through the link would have replaced this text. A rename acts on the link's own name,
  // so the target stays and a regular file takes the link's place.
  EXPECT_EQ(file_contents(target), "not a set");
  EXPECT_FALSE(fs::is_symlink(out));
  const auto stream = testsupport::ffprobe_stream(out);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->frames, 13 * 44100);  // 6 s, the 2 s fade, song 2 from 3 s to its end at 8 s
}

TEST_F(Setlist, AFailedRenderLeavesAnEarlierFileWhole) {
  const fs::path out = dir_.path() / "set.wav";
  std::ofstream(out) << "the set of last week";
  // Spoilt only after the song was added, so its id is still found in the library and the failure
  // comes from the analysis.
  std::ofstream(files_[1], std::ios::trunc) << "no longer audio";
  EXPECT_EQ(shown(call(host_, "render_setlist_to_wav", render_args({ids_[0], ids_[1], ids_[2]}, kPicks, out))),
            "err: analyze " + files_[1].string() + ": unsupported format or no audio tracks found");
  EXPECT_EQ(file_contents(out), "the set of last week");

  // Songs 0 and 2 are still intact, so this call gets through the analyses and fails only when the
  // file is to be created, its folder being absent.
  const fs::path nowhere = dir_.path() / "missing" / "set.wav";
  EXPECT_EQ(
      shown(call(host_, "render_setlist_to_wav", render_args({ids_[0], ids_[2]}, Json::array({kPicks[0]}), nowhere))),
      "err: write_wav: WAV: cannot create file: No such file or directory");
  // Here set.wav is still the earlier text file; neither failure, in the analysis or in the
  // writing, has left anything beside it.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"set.wav", "song0.wav", "song1.wav", "song2.wav"}));
}

// Only the exact texts "linear" and "s-curve" have codes of their own, 0 and 2. No curve, an
// unknown word, another letter case, a trailing space and an empty text all fall back to 1 without
// an error.
TEST(SetlistPicks, CurveTextsMapExactly) {
  const struct {
    std::optional<std::string> curve;
    int code;
  } cases[] = {{"linear", 0},   {"s-curve", 2}, {std::nullopt, 1}, {"smooth", 1}, {"Linear", 1},
               {"s-curve ", 1}, {"", 1}};
  for (const auto& c : cases) {
    // Three different values, so swapped fields would show, and all exact in binary, so they can
    // be compared without a tolerance.
    const auto pick = desktop::commands::to_setlist_pick({6.5, 1.25, 3.0, c.curve});
    EXPECT_EQ(pick.curve, c.code) << c.curve.value_or("(none)");
    EXPECT_EQ(pick.exit_time_secs, 6.5);
    EXPECT_EQ(pick.entry_time_secs, 1.25);
    EXPECT_EQ(pick.fade_secs, 3.0);
  }
}

}  // namespace
