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

// Kicks of a transition against A's grid.
struct BeatMatch {
  std::size_t lead_kicks = 0;     // kicks found in A's lead-in
  std::size_t lead_on_grid = 0;   // of those, on A's grid
  std::size_t late_kicks = 0;     // kicks found in the last seconds
  std::size_t late_on_grid = 0;   // of those, on A's grid at one of B's kick places
  std::size_t late_expected = 0;  // B's kicks that the last seconds hold at A's tempo
};

// The kicks (kick_onsets) of a transition's mono samples at sample_rate,
// whose first fade_start samples are A's lead-in, ending at A's exit_time
// (s, in A's file): those of the lead-in against A's beats, and those of
// the last last_secs against A's beats carried on past the lead-in at A's
// tempo, within tolerance (s).
BeatMatch match_beats(std::span<const float> mono, std::uint32_t sample_rate, std::size_t fade_start, double exit_time,
                      const BeatPair& pair, double last_secs, double tolerance);

}  // namespace testsupport
