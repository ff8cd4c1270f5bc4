// Time to sample position: seconds (f64) times the sample rate, truncated
// toward zero.  Negative values and NaN give 0; values beyond the range of
// size_t (infinity included) give SIZE_MAX.  Callers clamp to their buffers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace platform {

// Converts any double to a sample count or index without undefined
// behaviour: NaN and negatives give 0, too large values saturate.
constexpr std::size_t saturating_index(double x) {
  if (!(x > 0.0)) return 0;  // also catches NaN
  // The largest double below 2^64; anything at or above it saturates.
  constexpr double kLimit = 18446744073709549568.0;
  if (x >= kLimit) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(x);
}

constexpr std::size_t time_to_sample(double secs, std::uint32_t sample_rate) {
  return saturating_index(secs * static_cast<double>(sample_rate));
}

}  // namespace platform
