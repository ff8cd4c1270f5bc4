// Pairs of generated songs on which a transition must be beat-matched, and
// the check a DJ makes by ear: do B's kicks, after the fade has brought B
// in, fall on A's beats as A's lead-in set them going?
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/grooves.h"

namespace testsupport {

// Two songs of a transition from A into B, each an intro, a body and an
// outro of one groove, their first beats anywhere in the bar.  kick_places
// are where a song's kicks lie within its beat (0 on the beat, 0.5 on the
// off-beat).
struct BeatPair {
  std::string name;
  GrooveSong a;
  GrooveSong b;
  std::vector<double> kick_places_a;
  std::vector<double> kick_places_b;
};

// Tempos equal, 0.5 … 2 % and 2 … 5 % apart; 44.1 and 48 kHz (also one
// song at each); house, pop, backbeat and off-beat-hat grooves; about 50 s
// each.
std::vector<BeatPair> beat_pairs();

// Pairs an octave apart, as DJs mix them: hip-hop into drum and bass at
// double time (87 into 172, 85 into 170), and into half time (techno 140
// into hip-hop 70, drum and bass 174 into hip-hop 87, house 128 into a
// half-time hip-hop at 64).
std::vector<BeatPair> octave_pairs();

// How many of A's beats one of B's spans as a DJ plays the pair: the one
// of 1, 2 (B at half time) and 0.5 (B at double time) nearest
// bpm_A ÷ bpm_B as a factor.
double a_beats_per_b_beat(const BeatPair& pair);

// Kicks of a transition against A's grid.
struct BeatMatch {
  std::size_t lead_kicks = 0;     // kicks found in A's lead-in
  std::size_t lead_on_grid = 0;   // of those, on A's grid
  std::size_t late_kicks = 0;     // kicks found in the last seconds
  std::size_t late_on_grid = 0;   // of those, on A's grid at one of B's kick places (or of A's)
  std::size_t late_expected = 0;  // B's kicks as loud as a kick is heard that the last seconds hold at A's tempo
};

// The kicks (kick_onsets) of a transition's mono samples at sample_rate,
// whose first fade_start samples are A's lead-in, ending at A's exit_time
// (s, in A's file): those of the lead-in against A's beats, and those of
// the last last_secs against A's beats carried on past the lead-in at A's
// tempo (B's beats each a_beats_per_b_beat of A's, from A's first beat; a
// kick at one of A's own places counts too, for A's kicks in the fade),
// within tolerance (s).
BeatMatch match_beats(std::span<const float> mono, std::uint32_t sample_rate, std::size_t fade_start, double exit_time,
                      const BeatPair& pair, double last_secs, double tolerance);

// The period (s) at which the kicks of samples repeat bar by bar, for B's
// bar expected to last about expected_bar seconds: the median of the
// intervals from each kick to the kick nearest expected_bar after it, of
// those within 5 % of expected_bar; 0 when fewer than half of the kicks
// that have a bar after them have one (the pattern does not repeat there).
double kick_bar_period(std::span<const float> samples, std::uint32_t sample_rate, double expected_bar);

}  // namespace testsupport
