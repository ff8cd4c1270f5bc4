// Test material for the bar-level analysis: a hand-made beat grid with
// whole-second arithmetic and a mono signal whose bars have chosen RMS
// levels, so that per_bar_energy returns those levels.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/analysis/beat_grid.h"

namespace testsupport {

// Sample rate and bar length of bar_signal and bar_grid: 120 BPM at
// 1000 Hz, beats of 500 samples, bars of 2000.
inline constexpr std::uint32_t kBarRate = 1000;
inline constexpr std::size_t kBarSamples = 2000;

// Constant samples of levels[b] over bar b, then one more beat of the last
// level, so that the grid's last downbeat lies inside the signal.
std::vector<float> bar_signal(const std::vector<double>& levels);

// A grid at 120 BPM from 0 with `bars` bars (bars + 1 downbeats) and one
// beat past the last downbeat, as build_beat_grid lays it over bar_signal.
engine::beat_grid::BeatGrid bar_grid(std::size_t bars);

}  // namespace testsupport
