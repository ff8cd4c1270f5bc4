// A look-ahead peak limiter for a rendered transition: where two songs,
// each gained to just below full scale, sum past it in the fade, the gain
// of both channels together dips just enough that no sample lies beyond
// 1.0, then climbs back.  It works offline on the whole transition, so the
// dip begins before the peak (look-ahead) and reaches the gain the peak
// needs exactly at it; everywhere else the samples are left bit for bit.
//
// The gain curve: each sample beyond kCeiling needs the gain kCeiling ÷ its
// peak; that need is held for one attack and smoothed twice by a moving
// average of half an attack, which gives a ramp with no corner that starts
// kLimiterAttackSecs before the peak and lies at or below the need at every
// sample; after it the gain returns at kLimiterReleaseDbPerSec at most.  A
// peak within the first attack is met all the same: the ramp is the part of
// it that lies inside the transition (the first sample already dipped).
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::limiter {

// No sample is left beyond this magnitude; samples within it and far from
// any beyond it are not touched.
inline constexpr float kCeiling = 1.0f;
// The gain starts to fall this long before a peak (the look-ahead) and
// reaches the gain the peak needs at it.
inline constexpr double kLimiterAttackSecs = 0.005;
// After a peak the gain climbs back at most this fast: 1 dB in 50 ms.
inline constexpr double kLimiterReleaseDbPerSec = 20.0;

// Samples [from, to) of a transition, the ones the limiter changed.
struct Changed {
  std::size_t from = 0;
  std::size_t to = 0;
  bool empty() const { return from >= to; }
};

// Limits left and right (equally long, at sample_rate Hz) in place with one
// gain for both, so that no sample's magnitude exceeds kCeiling.  When none
// does, nothing is changed (the transition stays bit-identical) and the
// answer is empty.  NaN samples are left as they are (and need no gain).
Changed limit_peaks(std::span<float> left, std::span<float> right, std::uint32_t sample_rate);

}  // namespace engine::limiter
