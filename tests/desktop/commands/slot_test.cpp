// The slot analysis commands over generated songs written as WAV files.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>

#include "desktop/commands/dispatch.h"
#include "engine/engine.h"
#include "platform/dirs.h"
#include "platform/wav.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/songs.h"

namespace {

using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;

// Building the text through Json escapes whatever the temporary path or the slot name contains,
// including the empty and wrong slot names used below.
std::string args(const std::filesystem::path& path, const std::string& slot) {
  Json a = Json::object();
  a["path"] = path.string();
  a["slot"] = slot;
  return a.dump();
}

std::string slot_args(const std::string& slot) { return Json{{"slot", slot}}.dump(); }

// An analysis that analyze_song would never make, recognisable by its one
// chorus and its one phrase boundary.
desktop::commands::SharedAnalysis marked_analysis() {
  // The rest keeps its defaults: the two commands that read this analysis are expected to need
  // only its sections and phrases.
  engine::SongAnalysis a;
  engine::beat_grid::Section chorus;
  chorus.kind = engine::beat_grid::SectionKind::Chorus;
  // The numbers agree with each other at 2 s a bar: bar 3 starts at 6 s, bar 11 at 22 s, and the
  // phrase boundary at bar 8 falls on 16 s. The fractions are exact in binary, so they print as
  // short, fixed text.
  chorus.bar_start = 3;
  chorus.bar_end = 11;
  chorus.time_start_secs = 6.0;
  chorus.time_end_secs = 22.0;
  chorus.mean_energy = 0.25;
  chorus.confidence = 0.75;
  a.sections = {chorus};
  a.phrases = {engine::beat_grid::PhraseBoundary{16.0, 8, 0.875, 8}};
  return std::make_shared<const engine::SongAnalysis>(std::move(a));
}

// Compared as whole text, which pins the key order and the number format too: bar numbers without
// a decimal point, times with one even when whole.
constexpr const char* kMarkedSections =
    R"([{"kind":"chorus","bar_start":3,"bar_end":11,"time_start_secs":6.0,"time_end_secs":22.0,"mean_energy":0.25,"confidence":0.75}])";

// The files are made once and shared by all the tests here, so they must be treated as read-only;
// a test that needs to change a file works on a copy.
class SlotCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::ScopedTempDir();
    testsupport::SongSpec spec;
    spec.bpm = 120.0;
    spec.seconds = 20.0;
    spec.tonic = 0;  // C major
    stereo_ = dir_->path() / "stereo.wav";
    testsupport::write_float_wav(stereo_, testsupport::make_song(spec));
    // Long enough that its analysis outlasts any read of a slot by far.
    spec.seconds = 60.0;
    // The spec is reused, so the long song keeps the 120 BPM set above and changes only its length
    // and key.
    spec.tonic = 9;
    spec.minor = true;
    long_ = dir_->path() / "long.wav";
    testsupport::write_float_wav(long_, testsupport::make_song(spec));
    // Ten seconds of one channel.
    mono_ = dir_->path() / "mono.wav";
    const auto tone = testsupport::sine(220.0, 10.0, 44100);
    ASSERT_TRUE(platform::write_wav(mono_, 1, 44100, std::span<const float>(tone)));
    // Named .wav on purpose: the refusal has to come from the contents and not from the extension.
    text_ = dir_->path() / "notes.wav";
    std::ofstream(text_) << "not audio at all\n";
  }
  static void TearDownTestSuite() {
    // Held by pointer so that the folder goes when the suite ends and not at program exit.
    delete dir_;
    dir_ = nullptr;
  }

  static inline platform::ScopedTempDir* dir_ = nullptr;
  static inline std::filesystem::path stereo_, long_, mono_, text_;
};

TEST_F(SlotCommands, AnalyzeSongAnswersSongInfoAndFillsTheSlot) {
  CommandHost host(std::nullopt);
  const Answer info = call(host, "analyze_song", args(stereo_, "a"));
  ASSERT_TRUE(info) << info.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : info->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"bpm", "bpm_confidence", "key", "camelot", "key_confidence",
                                            "duration_secs", "lufs", "channels", "zones"}));
  EXPECT_NEAR((*info)["bpm"].get<double>(), 120.0, 1.0);
  EXPECT_EQ((*info)["key"], "C major");
  EXPECT_EQ((*info)["camelot"], "8B");
  // Compared exactly: the length is expected to come from the number of frames, not from an
  // estimate.
  EXPECT_EQ((*info)["duration_secs"].get<double>(), 20.0);
  EXPECT_EQ((*info)["channels"], 2);
  const std::set<std::string> zone_types = {"energy dip", "intro", "outro", "breakdown"};
  ASSERT_FALSE((*info)["zones"].empty());
  for (const auto& z : (*info)["zones"]) {
    EXPECT_TRUE(zone_types.contains(z["zone_type"].get<std::string>())) << z.dump();
    EXPECT_LE(z["start_secs"].get<double>(), z["end_secs"].get<double>());
  }

  // The slot now answers the analysis' sections and boundaries, in order.
  const Answer sections = call(host, "get_sections", slot_args("a"));
  ASSERT_TRUE(sections) << sections.error();
  ASSERT_FALSE(sections->empty());
  const std::set<std::string> kinds = {"intro", "verse", "chorus", "bridge", "outro", "other"};
  // Sections have to cover the song without gap or overlap: the first starts at 0.0 and each later
  // one where the one before it ended.
  double last_end = 0.0;
  for (const auto& s : *sections) {
    EXPECT_TRUE(kinds.contains(s["kind"].get<std::string>())) << s.dump();
    EXPECT_DOUBLE_EQ(s["time_start_secs"].get<double>(), last_end);
    last_end = s["time_end_secs"].get<double>();
  }
  const Answer phrases = call(host, "get_phrase_boundaries", slot_args("a"));
  ASSERT_TRUE(phrases) << phrases.error();
  // Unlike the sections, the list of boundaries may be empty; what it holds must have four fields
  // and a period of 4 or 8 bars.
  for (const auto& p : *phrases) {
    EXPECT_EQ(p.size(), 4u);
    EXPECT_TRUE(p["period_bars"] == 4 || p["period_bars"] == 8) << p.dump();
  }
  // Other slots stay empty.
  EXPECT_EQ(shown(call(host, "get_sections", slot_args("b"))), "err: Song not analyzed");
  EXPECT_EQ(shown(call(host, "get_phrase_boundaries", slot_args("inspect"))), "err: Song not analyzed");
}

TEST_F(SlotCommands, AMonoFileCountsOneChannelAndItsFrames) {
  CommandHost host(std::nullopt);
  const Answer info = call(host, "analyze_song", args(mono_, "inspect"));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["channels"], 1);
  // 441000 frames at 44100 Hz are exactly 10 s. Counting the samples of one channel as stereo
  // pairs would give 5.
  EXPECT_EQ((*info)["duration_secs"].get<double>(), 10.0);
  // The inspect slot is read like the others.
  EXPECT_TRUE(call(host, "get_sections", slot_args("inspect")));
}

TEST_F(SlotCommands, FailuresLeaveEverySlotAsItWas) {
  CommandHost host(std::nullopt);
  // The marked analysis makes overwriting visible: if any failing call stored a result or cleared
  // the slot, the text read at the end would differ.
  store_analysis(host.state().slot_a, marked_analysis());
  struct Case {
    std::filesystem::path path;
    const char* slot;
    std::string answer;
  };
  const Case cases[] = {
      {dir_->path() / "missing.wav", "a", "err: Analysis error: failed to open file: No such file or directory"},
      {text_, "a", "err: Analysis error: unsupported format or no audio tracks found"},
      // The slot name is checked only after a whole, successful analysis.
      {mono_, "c", "err: Invalid slot, use 'a' | 'b' | 'inspect'"},
      {mono_, "A", "err: Invalid slot, use 'a' | 'b' | 'inspect'"},
      {mono_, "", "err: Invalid slot, use 'a' | 'b' | 'inspect'"},
  };
  // All the cases run on one host, so the three reads after the loop cover every failure together.
  // The wrong slot names go with the mono file because it analyses without error, leaving the name
  // as the only cause.
  for (const auto& c : cases) {
    EXPECT_EQ(shown(call(host, "analyze_song", args(c.path, c.slot))), c.answer) << c.path << " " << c.slot;
  }
  EXPECT_EQ(shown(call(host, "get_sections", slot_args("a"))), kMarkedSections);
  EXPECT_EQ(shown(call(host, "get_sections", slot_args("b"))), "err: Song not analyzed");
  EXPECT_EQ(shown(call(host, "get_sections", slot_args("inspect"))), "err: Song not analyzed");
}

TEST_F(SlotCommands, ReadersKeepTheOldAnalysisWhileANewOneIsMade) {
  CommandHost host(std::nullopt);
  store_analysis(host.state().slot_a, marked_analysis());
  // The callback refers to this promise, so the promise must outlive the analysis. The get() below
  // waits for it before the test ends.
  std::promise<Answer> analysed;
  auto analysis_done = analysed.get_future();
  // Dispatched directly and not through call, which returns only with the answer: this test has to
  // go on while the analysis runs.
  ASSERT_TRUE(desktop::commands::dispatch_command(host, "analyze_song", args(long_, "a"),
                                                  [&](Answer a) { analysed.set_value(std::move(a)); }));
  // The analysis takes a good part of a second; reading the slot meanwhile
  // takes microseconds and finds the analysis it held before.
  EXPECT_EQ(shown(call(host, "get_sections", slot_args("a"))), kMarkedSections);
  EXPECT_EQ(shown(call(host, "get_phrase_boundaries", slot_args("a"))),
            R"([{"time_secs":16.0,"bar_index":8,"strength":0.875,"period_bars":8}])");
  // A wait of zero only asks whether the answer is there yet. EXPECT rather than ASSERT, so that a
  // failure still goes on to get() and does not leave while the callback may yet run.
  EXPECT_EQ(analysis_done.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the analysis finished before the reads: the reads proved nothing";
  ASSERT_TRUE(analysis_done.get());
  const Answer after = call(host, "get_sections", slot_args("a"));
  ASSERT_TRUE(after);
  EXPECT_NE(shown(after), kMarkedSections);
}

// A file unchanged since a slot's analysis of it is not analysed again:
// the slot asked for it takes the same analysis.  A file written again,
// replaced or touched since, or the same file under another name, is.
TEST_F(SlotCommands, AnUnchangedFileReusesTheAnalysisASlotHolds) {
  namespace fs = std::filesystem;
  // A folder of its own, because the cases touch, replace and link the song, which the shared
  // files must not suffer.
  const platform::ScopedTempDir dir;
  const fs::path song = dir.path() / "song.wav";
  struct Case {
    const char* change;
    // Called between the two analyses, so the change happens after the first has been stored.
    std::function<fs::path()> make;  // answers the path to ask for
    bool reused;
  };
  const Case cases[] = {
      {"nothing", [&] { return song; }, true},
      {"touched",
       [&] {
         // The contents stay the same, so the new modification time alone must cause a new
         // analysis; 5 s is well beyond the resolution of file times.
         fs::last_write_time(song, fs::last_write_time(song) + std::chrono::seconds(5));
         return song;
       },
       false},
      {"replaced by a copy of the same size and time",
       [&] {
         // After the rename the path, size, modification time and bytes all match the old file.
         // Only its identity in the file system tells them apart, so comparing path, size and time
         // would not be enough.
         const fs::path copy = dir.path() / "copy.wav";
         fs::copy_file(song, copy);
         fs::last_write_time(copy, fs::last_write_time(song));
         fs::rename(copy, song);
         return song;
       },
       false},
      {"another name for the same file",
       [&] {
         // The reverse case: the same file in the file system under a second path, so identity
         // without the path is not enough either.
         fs::create_hard_link(song, dir.path() / "link.wav");
         return dir.path() / "link.wav";
       },
       false},
  };
  for (const auto& c : cases) {
    // Removing an absent file is no error, while creating a link over an existing name is; this
    // keeps the cases independent of their order.
    fs::remove(dir.path() / "link.wav");
    fs::copy_file(stereo_, song, fs::copy_options::overwrite_existing);
    // A new host for each case, so no slot still holds an analysis from the case before.
    CommandHost host(std::nullopt);
    ASSERT_TRUE(call(host, "analyze_song", args(song, "a"))) << c.change;
    const auto first = desktop::commands::take_analysis(host.state().slot_a);
    const fs::path asked = c.make();
    const Answer again = call(host, "analyze_song", args(asked, "b"));
    ASSERT_TRUE(again) << c.change << ": " << again.error();
    const auto second = desktop::commands::take_analysis(host.state().slot_b);
    // Compares the pointers, not the contents: a second analysis of identical audio would be equal
    // in value but a different object. Holding first keeps its object alive, so its address cannot
    // be used again for the second.
    EXPECT_EQ(second == first, c.reused) << c.change;
    EXPECT_EQ(second->source_path, asked) << c.change;
    EXPECT_EQ((*again)["camelot"], "8B") << c.change;
    // Slot "a" keeps its own.
    EXPECT_EQ(desktop::commands::take_analysis(host.state().slot_a), first) << c.change;
  }
}

// A stored analysis with nothing in it is a valid answer, the empty list, and must stay distinct
// from a slot never filled, which answers "Song not analyzed".
TEST_F(SlotCommands, AnAnalysisWithoutSectionsOrZonesAnswersEmptyLists) {
  CommandHost host(std::nullopt);
  store_analysis(host.state().slot_b, std::make_shared<const engine::SongAnalysis>());
  EXPECT_EQ(shown(call(host, "get_sections", slot_args("b"))), "[]");
  EXPECT_EQ(shown(call(host, "get_phrase_boundaries", slot_args("b"))), "[]");
}

}  // namespace
