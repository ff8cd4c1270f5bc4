/*
 * Works on the caller's buffer in two stages: cut, then fade. The same crossing search runs for
 * the start and then for the end, and the samples outside each cut are zeroed right after it, so
 * on a short clip the end search can read samples already silenced at the front. The fades then
 * scale what is left, and a sample inside both takes both gains.
 */
#include "engine/analysis/clip_extractor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::clip_extractor {
namespace {

// Edge search radius and fade lengths, in seconds.
constexpr double kSearchRadiusSecs = 0.010;
constexpr double kFadeInSecs = 0.012;
constexpr double kFadeOutSecs = 0.016;

// Subtracts the smaller from the larger, since an unsigned difference below zero would wrap to a
// huge distance.
std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// secs × rate to the nearest whole sample, halves away from zero.
std::size_t nearest_samples(double secs, std::uint32_t rate) {
  return static_cast<std::size_t>(std::lround(secs * static_cast<double>(rate)));
}

}  // namespace

std::size_t find_zero_crossing_mono(std::span<const float> s, std::size_t target, std::size_t radius) {
  if (s.empty()) return 0;
  const std::size_t last = s.size() - 1;
  const std::size_t c = std::min(target, last);
  const std::size_t lo = radius > c ? 0 : c - radius;
  // Compares before adding, so a huge radius cannot overflow c + radius.
  const std::size_t hi = radius > last - c ? last : c + radius;
  if (lo >= hi) return c;

  bool crossed = false;
  std::size_t best_crossing = c;
  std::size_t quietest = c;
  float quietest_abs = std::fabs(s[c]);
  for (std::size_t i = lo; i < hi; ++i) {
    const float a = s[i];
    const float b = s[i + 1];
    if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f)) {
      const std::size_t candidate = std::fabs(b) < std::fabs(a) ? i + 1 : i;
      if (!crossed || distance(candidate, c) < distance(best_crossing, c)) best_crossing = candidate;
      crossed = true;
    }
    if (std::fabs(a) < quietest_abs) {
      quietest = i;
      quietest_abs = std::fabs(a);
    }
  }
  return crossed ? best_crossing : quietest;
}

void clean_boundary_in_place(std::span<float> s, std::uint32_t sample_rate) {
  if (s.empty() || sample_rate == 0) return;
  const std::size_t length = s.size();
  const std::size_t radius = nearest_samples(kSearchRadiusSecs, sample_rate);
  // Half the clip caps each fade: 960 samples at 48 kHz give 480 here, not 576.
  const std::size_t fade_in = std::min(length / 2, nearest_samples(kFadeInSecs, sample_rate));
  const std::size_t fade_out = std::min(length / 2, nearest_samples(kFadeOutSecs, sample_rate));

  const std::size_t start = find_zero_crossing_mono(s, std::min(length - 1, radius), radius);
  std::fill(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(start), 0.0f);
  const std::size_t end_target = length >= radius + 1 ? length - radius - 1 : 0;
  const std::size_t end = find_zero_crossing_mono(s, end_target, radius);
  if (end + 1 < length) std::fill(s.begin() + static_cast<std::ptrdiff_t>(end + 1), s.end(), 0.0f);

  constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2.0f;
  const float in_len = static_cast<float>(std::max<std::size_t>(fade_in, 1));
  for (std::size_t k = start; k < std::min(length, start + fade_in); ++k) {
    // The + 1 gives the first kept sample a small gain instead of zero, and the last of the fade
    // full gain.
    s[k] *= std::sin(kQuarterTurn * std::min(1.0f, static_cast<float>(k - start + 1) / in_len));
  }
  // A one-sample clip has fade_out 0, yet the loop below still runs once; dividing by 1 gives gain
  // 0.
  const float out_len = static_cast<float>(std::max<std::size_t>(fade_out, 1));
  const std::size_t out_first = end > fade_out ? end - fade_out : 0;
  for (std::size_t k = out_first; k <= std::min(length - 1, end); ++k) {
    s[k] *= std::sin(kQuarterTurn * std::min(1.0f, static_cast<float>(end - k) / out_len));
  }
}

}  // namespace engine::clip_extractor
