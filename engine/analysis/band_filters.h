// The filters that split a song into bands for the grid's phase and its
// kick attacks: Butterworth low- and high-passes and a 0 dB band-pass
// between two edges, each frequency capped at 0.45 × rate so that a band
// set for 44.1 kHz stays below the Nyquist frequency of a lower rate.
//
// Thread rules: plain values, as platform::Biquad.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/biquad.h"

namespace engine::beat_grid::band_filters {

inline constexpr double kButterworthQ = 1.0 / std::numbers::sqrt2;

// hz, or 0.45 × rate where that is lower.
inline double capped(double hz, double rate) { return std::min(hz, 0.45 * rate); }

inline platform::Biquad low_pass(double hz, double rate) {
  return platform::Biquad::low_pass(capped(hz, rate), rate, kButterworthQ);
}

inline platform::Biquad high_pass(double hz, double rate) {
  return platform::Biquad::high_pass(capped(hz, rate), rate, kButterworthQ);
}

// Centred on the geometric mean of the edges, its width their distance.
inline platform::Biquad band_pass(double low_hz, double high_hz, double rate) {
  const double centre = std::sqrt(low_hz * high_hz);
  return platform::Biquad::band_pass(capped(centre, rate), rate, centre / (high_hz - low_hz));
}

}  // namespace engine::beat_grid::band_filters
