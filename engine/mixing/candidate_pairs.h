// Candidate pairs: every transition zone of song A paired with every zone
// of song B, pre-scored cheaply from the two tempos, the two Camelot keys
// and the kinds of the two zones, best first, so that the audio scorer
// measures only the few best.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/analysis/candidates.h"
#include "engine/analysis/key.h"

namespace engine::candidates {

// One zone of A (where the transition leaves A: its start is the exit time)
// paired with one zone of B (its start is the entry time).  A plain value.
struct CandidatePair {
  double bpm_score = 0.0;  // tempo match of the two songs, 0 … 1
  double key_score = 0.0;  // Camelot match: 1.0, 0.9, 0.85, 0.5 or 0.2
  double score = 0.0;      // the pre-score pairs are ranked by, 0.07 … 1.0
  Zone zone_a;
  Zone zone_b;
};

// Bonus of a zone kind as the exit zone (of A) and as the entry zone (of B):
// an outro is the best place to leave, an intro the best place to enter.
double exit_bonus(ZoneType kind);
double entry_bonus(ZoneType kind);

// A Camelot code as KeyResult::camelot writes it ("8A", "12B"): the decimal
// number before the last character, and that character.  Other texts are
// outside the contract; they give 0 for a number part that is not decimal
// and '\0' for an empty text.
std::pair<std::uint32_t, char> parse_camelot(std::string_view code);

// Tempo match of bpm_a and bpm_b: the largest of 0 and exp(−d²/50) for d =
// |a − b|, |a − 2b| and |a − b/2|, so half and double tempo match like an
// equal one.  A NaN term counts as absent: the result is always in 0 … 1.
double bpm_match(double bpm_a, double bpm_b);

// Key match of two Camelot codes: 1.0 when equal, 0.9 for the same number
// (relative major/minor), 0.2 for different letters, else by the distance
// around the 12-hour wheel: 0.85 for 1 (12 and 1 are neighbours), 0.5 for
// 2, 0.2 beyond.
double key_match(std::string_view camelot_a, std::string_view camelot_b);

// Every zone of A (in list order) with every zone of B (in list order),
// scored 0.2 × bpm match + 0.2 × key match + A's exit bonus + B's entry
// bonus, sorted best first (stable: equal scores keep that order) and cut
// to max_pairs.  Empty when either list is empty or max_pairs is 0.
std::vector<CandidatePair> find_candidate_pairs(std::span<const Zone> zones_a, std::span<const Zone> zones_b,
                                                double bpm_a, double bpm_b, const key::KeyResult& key_a,
                                                const key::KeyResult& key_b, std::size_t max_pairs);

}  // namespace engine::candidates
