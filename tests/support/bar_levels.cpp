/*
 * Builds a stepped constant signal and a matching beat grid, both counted from time 0.
 */
#include "tests/support/bar_levels.h"

namespace testsupport {

std::vector<float> bar_signal(const std::vector<double>& levels) {
  std::vector<float> out;
  out.reserve(levels.size() * kBarSamples + kBarSamples / 4);
  for (double level : levels) out.insert(out.end(), kBarSamples, static_cast<float>(level));
  // With no levels there is no last one to read, so the result is 500 zeros.
  out.insert(out.end(), kBarSamples / 4, levels.empty() ? 0.0f : static_cast<float>(levels.back()));
  return out;
}

engine::beat_grid::BeatGrid bar_grid(std::size_t bars) {
  engine::beat_grid::BeatGrid grid;
  grid.bpm = 120.0;
  grid.beat_period = 0.5;
  grid.first_beat = 0.0;
  for (std::size_t i = 0; i <= 4 * bars; ++i) grid.beats.push_back(0.5 * static_cast<double>(i));
  // Downbeats are positions in beats, not times: 2 bars give 0, 4 and 8.
  for (std::size_t i = 0; i <= bars; ++i) grid.downbeats.push_back(4 * i);
  return grid;
}

}  // namespace testsupport
