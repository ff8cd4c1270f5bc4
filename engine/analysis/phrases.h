// Phrase boundaries: the bars where a song's music changes, found in the
// pattern of its bar energies on a 4-bar grid.
//
// Thread rules: pure; runs on the caller's thread.  Never fails: short,
// steady or silent input gives no boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/analysis/beat_grid.h"

namespace engine::beat_grid {

// A bar where a phrase starts: the music changes there, the next 4 or 8 bars
// against the ones before.  A plain copyable value.
struct PhraseBoundary {
  double time_secs = 0.0;       // time of the bar where the phrase starts
  std::size_t bar_index = 0;    // that bar's number
  double strength = 0.0;        // cosine similarity of both sides, above 0.65 … 1
  std::size_t period_bars = 0;  // 4 or 8: the phrase length that matched best
};

// The phrase boundaries in bar order: the bars where the level or pattern
// of the bar energies changes most, clearly more than from one bar to the
// next, on the song's 4-bar grid.  None with fewer than 8 bars, in steady
// music or in silence.
std::vector<PhraseBoundary> detect_phrases(std::span<const float> mono, std::uint32_t sample_rate,
                                           const BeatGrid& grid);

}  // namespace engine::beat_grid
