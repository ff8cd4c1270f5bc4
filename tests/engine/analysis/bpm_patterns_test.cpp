// The tempo a DJ counts, on the drum patterns dance music is made of: the
// beat is where the kick plays on every beat, or where kick and snare
// alternate; the octave and the 2:3 relation follow from that, with
// below-80 tempos doubled (trap is counted at 140) as the dance range has it.
// The seeds, tempos and first beats here are other than those the choice's
// constants were tuned on.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/analysis/bpm.h"
#include "tests/support/grooves.h"

namespace {

using testsupport::Groove;

struct PatternCase {
  const char* name;
  Groove groove;
  double bpm;  // the tempo a DJ counts
  std::uint32_t seed;
  std::uint32_t rate;
  double jitter_secs;   // a drummer's timing
  double level_spread;  // and dynamics
  double first_beat;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name << " at " << c.bpm << " BPM"; }

class DjTempo : public testing::TestWithParam<PatternCase> {};

TEST_P(DjTempo, WithinTwentiethOfABeatPerMinute) {
  const PatternCase& c = GetParam();
  testsupport::GrooveSong song = testsupport::steady_song(c.groove, c.bpm, 30.0, c.first_beat, c.seed);
  song.sample_rate = c.rate;
  song.jitter_secs = c.jitter_secs;
  song.level_spread = c.level_spread;
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_groove_song(song));
  const engine::bpm::TempoEstimate e = engine::bpm::detect_bpm(audio.mono, audio.sample_rate);
  EXPECT_NEAR(e.bpm, c.bpm, 0.05);
  EXPECT_GE(e.confidence, 0.0);
  EXPECT_LE(e.confidence, 1.0);
}

using testsupport::backbeat;
using testsupport::breakbeat;
using testsupport::four_on_the_floor;
using testsupport::hip_hop;
using testsupport::kick_and_snare;
using testsupport::pop_eighths;
using testsupport::syncopated_machine;
using testsupport::techno;
using testsupport::trap;

// Patterns that read at a half or two thirds: the kick–snare cycle of two
// beats outweighs the beat, a tempo between two whole lags was measured at
// its half, and kicks every three eighths repeat more than the beat.
INSTANTIATE_TEST_SUITE_P(
    Misread, DjTempo,
    testing::Values(PatternCase{"kick_and_snare", kick_and_snare(), 124.0, 101, 44100, 0, 0, 0.1},
                    PatternCase{"kick_and_snare", kick_and_snare(), 131.0, 102, 44100, 0, 0, 0.3},
                    PatternCase{"pop_hats_on_eighths", pop_eighths(), 171.5, 103, 44100, 0, 0, 0.2},
                    PatternCase{"pop_hats_on_eighths", pop_eighths(), 174.0, 104, 44100, 0, 0, 0.2},
                    PatternCase{"pop_hats_on_eighths", pop_eighths(), 176.0, 105, 44100, 0, 0, 0.2},
                    PatternCase{"syncopated_drum_machine", syncopated_machine(), 125.0, 106, 44100, 0, 0, 0.2}),
    [](const testing::TestParamInfo<PatternCase>& info) {
      return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

INSTANTIATE_TEST_SUITE_P(
    Genres, DjTempo,
    testing::Values(
        // four-on-the-floor house 118–130, off-beat hats and bass
        PatternCase{"house", four_on_the_floor(0.35, false), 119.5, 107, 44100, 0.003, 0.15, 0.21},
        PatternCase{"house", four_on_the_floor(0.35, false), 126.6, 108, 48000, 0, 0, 0.4},
        PatternCase{"house_open_hat", four_on_the_floor(0.5, true), 123.2, 109, 44100, 0.002, 0.1, 0.05},
        PatternCase{"house_no_bass", four_on_the_floor(0.2, false, false), 129.4, 110, 44100, 0, 0, 0.33},
        // techno 130–140
        PatternCase{"techno", techno(), 131.3, 111, 44100, 0.002, 0.1, 0.12},
        PatternCase{"techno", techno(), 138.6, 112, 48000, 0, 0, 0.3},
        // backbeat pop and rock 100–135
        PatternCase{"pop", pop_eighths(), 104.5, 113, 44100, 0.003, 0.15, 0.5},
        PatternCase{"pop", pop_eighths(), 127.8, 114, 44100, 0, 0, 0.07},
        PatternCase{"rock", backbeat(), 101.2, 115, 44100, 0.004, 0.15, 0.25},
        PatternCase{"rock", backbeat(), 118.9, 116, 48000, 0, 0, 0.44},
        PatternCase{"rock", backbeat(), 133.3, 117, 44100, 0, 0, 0.1},
        // hip-hop 80–98 stays there, not at its double
        PatternCase{"hip_hop", hip_hop(), 81.0, 118, 44100, 0.004, 0.15, 0.3},
        PatternCase{"hip_hop", hip_hop(), 88.8, 119, 44100, 0, 0, 0.6},
        PatternCase{"hip_hop", hip_hop(), 96.4, 120, 48000, 0.003, 0.1, 0.2},
        PatternCase{"hip_hop", hip_hop(), 98.0, 121, 44100, 0, 0, 0.15},
        // drum and bass 165–178 on breakbeats, not at its half
        PatternCase{"drum_and_bass", breakbeat(), 165.5, 122, 44100, 0.002, 0.1, 0.1},
        PatternCase{"drum_and_bass", breakbeat(), 170.7, 123, 48000, 0, 0, 0.2},
        PatternCase{"drum_and_bass", breakbeat(), 175.3, 124, 44100, 0.003, 0.15, 0.3},
        PatternCase{"drum_and_bass", breakbeat(), 178.0, 125, 44100, 0, 0, 0.05},
        // trap with half-time snares: 140 as DJs count it, not 70
        PatternCase{"trap", trap(), 140.0, 126, 44100, 0.002, 0.1, 0.2},
        PatternCase{"trap", trap(), 142.5, 127, 48000, 0, 0, 0.1},
        PatternCase{"syncopated_drum_machine_claps", syncopated_machine(true), 122.2, 128, 44100, 0.002, 0.1, 0.3}),
    [](const testing::TestParamInfo<PatternCase>& info) {
      return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

}  // namespace
