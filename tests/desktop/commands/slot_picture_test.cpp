// The slot picture and drum grid commands: the bounds of the disc picture's
// data, a 120 BPM loop's drum grid, the drums stem preferred when the stem
// cache holds it, and the slot and argument texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "desktop/commands/dispatch.h"
#include "engine/analysis/decoder.h"
#include "engine/analysis/demucs.h"
#include "engine/analysis/drums.h"
#include "engine/engine.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"
#include "tests/support/stem_separator.h"

namespace {

using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;

std::string slot_args(const std::string& slot) { return Json{{"slot", slot}}.dump(); }
std::string drum_args(const std::string& slot, Json steps) {
  return Json{{"slot", slot}, {"stepsPerBar", std::move(steps)}}.dump();
}

// An analysis made by hand: n_hashes hashes counting up from 0 with two
// marked values at the start, mono of n_samples, A minor with a chroma of
// 0.0 … 1.1, and a grid of one downbeat.
desktop::commands::SharedAnalysis made_analysis(std::size_t n_hashes, std::size_t n_samples) {
  engine::SongAnalysis a;
  a.bpm = 127.5;
  a.key.tonic = engine::key::PitchClass::A;
  a.key.mode = engine::key::Mode::Minor;
  for (std::size_t i = 0; i < 12; ++i) a.key.chroma[i] = 0.1 * static_cast<double>(i);
  for (std::size_t i = 0; i < n_hashes; ++i) a.fingerprint.hashes.push_back(i);
  if (n_hashes >= 2) {
    a.fingerprint.hashes[0] = 4294967295u;                   // the largest 32-bit hash
    a.fingerprint.hashes[1] = (std::uint64_t{1} << 40) | 5;  // only its low 32 bits count
  }
  auto audio = std::make_shared<engine::AudioData>();
  audio->sample_rate = 44100;
  audio->channels = 1;
  audio->mono.assign(n_samples, 0.5f);
  audio->left = audio->right = audio->mono;
  a.audio = std::move(audio);
  engine::beat_grid::BeatGrid grid;
  grid.beats = {0.0, 0.5, 1.0};
  grid.downbeats = {0};
  a.beat_grid = grid;
  return std::make_shared<const engine::SongAnalysis>(std::move(a));
}

TEST(SlotDna, TheAnswerIsBoundedWhateverTheSong) {
  CommandHost host(std::nullopt);
  store_analysis(host.state().slot_a, made_analysis(700, 50));  // more hashes than shown, fewer samples than points
  const Answer dna = call(host, "get_slot_dna", slot_args("a"));
  ASSERT_TRUE(dna) << dna.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : dna->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"bpm", "camelot", "key", "hashes", "waveform", "chroma"}));
  EXPECT_EQ((*dna)["bpm"], 127.5);
  EXPECT_EQ((*dna)["camelot"], "8A");
  EXPECT_EQ((*dna)["key"], "A minor");
  const Json& hashes = (*dna)["hashes"];
  ASSERT_EQ(hashes.size(), 600u);
  EXPECT_EQ(platform::json::dump(hashes[0]), "4294967295.0");
  EXPECT_EQ(hashes[1], 5.0);
  EXPECT_EQ(hashes[599], 599.0);  // the first 600, in stored order
  const Json& waveform = (*dna)["waveform"];
  ASSERT_EQ(waveform.size(), 96u);
  int covered = 0;
  for (const auto& v : waveform) {
    EXPECT_TRUE(v == 0.5 || v == 0.0) << v;  // a point over no sample is 0
    covered += v == 0.5;
  }
  EXPECT_EQ(covered, 50);
  ASSERT_EQ((*dna)["chroma"].size(), 12u);
  EXPECT_EQ((*dna)["chroma"][11], 0.1 * 11);

  // Fewer hashes than the bound: all of them.
  store_analysis(host.state().slot_b, made_analysis(3, 44100));
  const Answer few = call(host, "get_slot_dna", slot_args("b"));
  ASSERT_TRUE(few) << few.error();
  EXPECT_EQ(platform::json::dump((*few)["hashes"]), "[4294967295.0,5.0,2.0]");
  EXPECT_EQ((*few)["waveform"].size(), 96u);
}

TEST(SlotDna, AnAnalysedSongGivesAtMost600HashesAnd96Points) {
  platform::ScopedTempDir dir;
  testsupport::SongSpec spec;
  spec.seconds = 12.0;
  const auto path = dir.path() / "song.wav";
  testsupport::write_float_wav(path, testsupport::make_song(spec));
  CommandHost host(std::nullopt);
  ASSERT_TRUE(call(host, "analyze_song", Json{{"path", path.string()}, {"slot", "inspect"}}.dump()));
  const Answer dna = call(host, "get_slot_dna", slot_args("inspect"));
  ASSERT_TRUE(dna) << dna.error();
  EXPECT_GT((*dna)["hashes"].size(), 0u);
  EXPECT_LE((*dna)["hashes"].size(), 600u);
  for (const auto& h : (*dna)["hashes"]) EXPECT_LT(h.get<double>(), 4294967296.0);
  ASSERT_EQ((*dna)["waveform"].size(), 96u);
  for (const auto& v : (*dna)["waveform"]) EXPECT_GT(v.get<double>(), 0.0);
  EXPECT_EQ((*dna)["chroma"].size(), 12u);
  EXPECT_EQ((*dna)["camelot"], "8B");
}

// A drums-only loop at 120 BPM from 0.3 s (kick on every beat, snare on
// beats 2 and 4, hats on the eighths), analysed into slot "a".
class DrumGrid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::ScopedTempDir();
    testsupport::SongSpec spec;
    spec.bpm = 120.0;
    spec.seconds = 12.0;
    spec.first_beat = 0.3;  // so the first kick, and the grid, has audio before it
    spec.bass = false;
    spec.chords = false;
    loop_ = dir_->path() / "loop.wav";
    testsupport::write_float_wav(loop_, testsupport::make_song(spec));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(call(host_, "analyze_song", Json{{"path", loop_.string()}, {"slot", "a"}}.dump()));
  }

  static inline platform::ScopedTempDir* dir_ = nullptr;
  static inline std::filesystem::path loop_;
  CommandHost host_{std::nullopt};
};

TEST_F(DrumGrid, A120BpmLoopPutsItsKicksOnTheQuarterSteps) {
  const Answer answer = call(host_, "transcribe_drums_for_slot", drum_args("a", 16));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_array());
  ASSERT_EQ(answer->size(), 2u);
  const Json& hits = (*answer)[0];
  const Json& bars = (*answer)[1];

  // Every hit: keys in order, a kind text, a velocity up to 1, time order.
  ASSERT_GE(hits.size(), 23u);  // a kick on each of the 23 beats at least
  double last = -1.0;
  std::map<std::string, int> kinds;
  for (const auto& h : hits) {
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.begin().key(), "time_secs");
    EXPECT_GT(h["time_secs"].get<double>(), last);
    last = h["time_secs"].get<double>();
    ++kinds[h["kind"].get<std::string>()];
    EXPECT_GT(h["velocity"].get<double>(), 0.0);
    EXPECT_LE(h["velocity"].get<double>(), 1.0);
  }
  EXPECT_GT(kinds["kick"], 0);
  EXPECT_EQ(kinds.size(), kinds.count("kick") + kinds.count("snare") + kinds.count("hihat"));

  // Bars of 2 s from the first downbeat, each with a kick on every quarter.
  // (The quiet hats under the kicks' tails count as kicks, or fall a step
  // early when their peak precedes the grid's beat: only the kicks are
  // pinned.)
  ASSERT_GE(bars.size(), 5u);
  for (std::size_t b = 0; b < bars.size(); ++b) {
    SCOPED_TRACE("bar " + std::to_string(b));
    const Json& bar = bars[b];
    EXPECT_EQ(bar["bar_index"], b);
    if (b > 0) {
      EXPECT_NEAR(bar["time_start_secs"].get<double>() - bars[b - 1]["time_start_secs"].get<double>(), 2.0, 0.01);
    }
    const Json& steps = bar["steps"];
    ASSERT_EQ(steps.size(), 16u);
    for (int s = 0; s < 16; ++s) {
      const Json& step = steps[s];
      ASSERT_EQ(step.size(), 3u);
      EXPECT_EQ(step.begin().key(), "kick");
      if (s % 4 == 0) {
        EXPECT_TRUE(step["kick"].is_number()) << "step " << s << ": " << step.dump();
      }
    }
  }
}

TEST_F(DrumGrid, StepsPerBarBelowFourGiveFourAndAboveSixtyFourAreRefused) {
  struct Case {
    Json steps;
    std::string answer;  // the step count of the first bar, or the error
  };
  const std::string refused = "err: invalid args `stepsPerBar` for command `transcribe_drums_for_slot`: ";
  const Case cases[] = {
      {0, "4"},
      {1, "4"},
      {3, "4"},
      {4, "4"},
      {5, "5"},
      {64, "64"},
      {65, refused + "at most 64 steps per bar, got 65"},
      {Json(std::uint64_t{1} << 40), refused + "at most 64 steps per bar, got 1099511627776"},
      {-1, refused + "invalid value: integer `-1`, expected u64"},
      {2.5, refused + "invalid type: floating point `2.5`, expected u64"},
      {"16", refused + "invalid type: string \"16\", expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps.dump());
    const Answer a = call(host_, "transcribe_drums_for_slot", drum_args("a", c.steps));
    if (a) {
      ASSERT_FALSE((*a)[1].empty());
      EXPECT_EQ(std::to_string((*a)[1][0]["steps"].size()), c.answer);
    } else {
      EXPECT_EQ("err: " + a.error(), c.answer);
    }
  }
}

TEST(DrumGridSlots, SlotTextsAndAGridWithOneDownbeat) {
  CommandHost host(std::nullopt);
  EXPECT_EQ(shown(call(host, "transcribe_drums_for_slot", drum_args("A", 16))), "err: Invalid slot");
  EXPECT_EQ(shown(call(host, "get_slot_dna", slot_args("A"))), "err: Invalid slot, use 'a' | 'b' | 'inspect'");
  EXPECT_EQ(shown(call(host, "transcribe_drums_for_slot", drum_args("b", 16))), "err: Song not analyzed");
  EXPECT_EQ(shown(call(host, "get_slot_dna", slot_args("inspect"))), "err: Song not analyzed");
  // One downbeat makes no bar; the hits still come (none in flat audio).
  store_analysis(host.state().slot_b, made_analysis(0, 44100));
  EXPECT_EQ(shown(call(host, "transcribe_drums_for_slot", drum_args("b", 16))), "[[],[]]");
}

// The times of the answer's hits.
std::vector<double> hit_times(const Answer& answer) {
  std::vector<double> times;
  if (answer) {
    for (const auto& h : (*answer)[0]) times.push_back(h["time_secs"].get<double>());
  }
  return times;
}

std::vector<double> hit_times(const std::vector<engine::drums::DrumHit>& hits) {
  std::vector<double> times;
  for (const auto& h : hits) times.push_back(h.time);
  return times;
}

TEST(DrumGridStems, TheCachedDrumsStemIsTranscribedAtTheSlotsRateAndTheSeparatorNeverStarts) {
  // A song without drums at 44.1 kHz; its separated drums, a 120 BPM loop
  // at 48 kHz, put in the stem cache by hand.  A stand-in separator logs
  // any start.
  const platform::ScopedTempDir dir;
  const testsupport::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
  const testsupport::ScopedEnv bin("CORVANE_DEMUCS_BIN", testsupport::write_stand_in_separator(dir.path()).string());
  const std::filesystem::path log = dir.path() / "separator.log";
  const testsupport::ScopedEnv log_env("STAND_IN_LOG", log.string());
  testsupport::SongSpec spec;
  spec.seconds = 12.0;
  spec.drums = false;
  const std::filesystem::path song = dir.path() / "song.wav";
  testsupport::write_float_wav(song, testsupport::make_song(spec));
  CommandHost host(std::nullopt);
  ASSERT_TRUE(call(host, "analyze_song", Json{{"path", song.string()}, {"slot", "a"}}.dump()));
  const auto own_audio = engine::decoder::decode_file(song);
  ASSERT_TRUE(own_audio.has_value());
  const auto own_hits = hit_times(engine::drums::transcribe_drums(own_audio->mono, 44100));

  // Nothing cached: the slot's own audio.
  EXPECT_EQ(hit_times(call(host, "transcribe_drums_for_slot", drum_args("a", 16))), own_hits);

  const auto stems = engine::demucs::cached_stem_paths(song);
  ASSERT_TRUE(stems.has_value());
  std::filesystem::create_directories(stems->drums.parent_path());
  testsupport::SongSpec loop;
  loop.seconds = 12.0;
  loop.first_beat = 0.3;  // the first kick has audio before it
  loop.sample_rate = 48000;
  loop.bass = false;
  loop.chords = false;
  testsupport::write_float_wav(stems->drums, testsupport::make_song(loop));
  const auto stem_audio = engine::decoder::decode_file(stems->drums);
  ASSERT_TRUE(stem_audio.has_value());
  const auto stem_hits = hit_times(engine::drums::transcribe_drums(stem_audio->resample(44100).mono, 44100));
  ASSERT_NE(stem_hits, own_hits);
  ASSERT_GE(stem_hits.size(), 23u);  // a kick on each beat at least

  const Answer from_stem = call(host, "transcribe_drums_for_slot", drum_args("a", 16));
  ASSERT_TRUE(from_stem) << from_stem.error();
  EXPECT_EQ(hit_times(from_stem), stem_hits);
  int kicks = 0;
  for (const auto& h : (*from_stem)[0]) kicks += h["kind"] == "kick" ? 1 : 0;
  EXPECT_GE(kicks, 23);
  EXPECT_FALSE((*from_stem)[1].empty());  // laid on the slot's own grid

  // A drums stem that does not decode: the slot's own audio again.
  std::ofstream(stems->drums, std::ios::trunc) << "not audio";
  EXPECT_EQ(hit_times(call(host, "transcribe_drums_for_slot", drum_args("a", 16))), own_hits);
  EXPECT_FALSE(std::filesystem::exists(log)) << "the separator was started";
}

}  // namespace
