/*
 * Cuts one playable word out of a longer mono recording. The start is snapped first and the length
 * counted from that snapped start, then the end is snapped in turn. Only that range is copied; the
 * fades and then the peak limit work in place on the copy.
 */
#include "engine/lyrics/word_clip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::word_clip {
namespace {

// The sign change nearest to t within radius (see the header), or t.
std::size_t snap(std::span<const float> x, std::size_t t, std::size_t radius) {
  // The audio must not be empty, or n - 1 wraps around; the caller has returned by then. t may
  // equal n, as an exclusive end.
  const std::size_t n = x.size();
  const std::size_t from = t > radius ? t - radius : 0;
  const std::size_t to = std::min(n - 1, t + radius);
  std::optional<std::size_t> best;
  std::size_t best_distance = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (std::signbit(x[i]) == std::signbit(x[i + 1])) continue;
    const std::size_t distance = i > t ? i - t : t - i;
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best.value_or(t);
}

// The window's gain k samples in from its end, of a fade f samples long.
float fade_gain(std::size_t k, std::size_t f) {
  return (1.0f - std::cos(static_cast<float>(k) / static_cast<float>(f) * std::numbers::pi_v<float>)) * 0.5f;
}

}  // namespace

std::optional<std::vector<float>> cut_word_clip(std::span<const float> mono, std::uint32_t sample_rate,
                                                double start_secs, double duration_secs) {
  const std::size_t n = mono.size();
  const double sr = static_cast<double>(sample_rate);
  const double lead_start = std::floor(std::max(start_secs - kLeadSecs, 0.0) * sr);
  if (lead_start >= static_cast<double>(n)) return std::nullopt;
  const auto radius = static_cast<std::size_t>(std::floor(sr * kSnapRadiusSecs));

  const std::size_t start = snap(mono, static_cast<std::size_t>(lead_start), radius);
  // The lead-in uses up part of the duration: 0.4 s asked at 1.0 s covers 0.95 to 1.35 s before
  // snapping.
  const double wanted = std::floor(std::max(duration_secs, 0.0) * sr);
  const std::size_t room = n - start;
  // Comparing as doubles first keeps a huge duration from being cast to an integer that cannot
  // hold it.
  const std::size_t end_target = wanted >= static_cast<double>(room) ? n : start + static_cast<std::size_t>(wanted);
  const std::size_t end = std::max(start, snap(mono, end_target, radius));

  std::vector<float> clip(mono.begin() + static_cast<std::ptrdiff_t>(start),
                          mono.begin() + static_cast<std::ptrdiff_t>(end));
  const std::size_t len = clip.size();
  const auto fade_in = static_cast<std::size_t>(std::floor(sr * kFadeInSecs));
  for (std::size_t k = 0; k < std::min(len, fade_in); ++k) clip[k] *= fade_gain(k, fade_in);
  const auto fade_out = static_cast<std::size_t>(std::floor(sr * kFadeOutSecs));
  for (std::size_t k = 0; k < std::min(len, fade_out); ++k) clip[len - 1 - k] *= fade_gain(k, fade_out);

  // The peak is taken after the fades, so samples they have lowered count at their new level. A
  // peak of 1.9 gives a scale of 0.5; quieter clips are not raised.
  float peak = 0.0f;
  for (const float s : clip) peak = std::max(peak, std::fabs(s));
  if (peak > kPeakLimit) {
    const float scale = kPeakLimit / peak;
    for (float& s : clip) s *= scale;
  }
  return clip;
}

}  // namespace engine::word_clip
