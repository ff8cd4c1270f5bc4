#include "engine/mixing/dj_rework.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "platform/sample_time.h"

namespace engine::djstyles {
namespace {

// ScratchCut works from 30 % to 85 % of the fade, with 64-sample ramps at
// both ends of each beat-long chunk.
constexpr double kScratchStart = 0.3;
constexpr double kScratchEnd = 0.85;
constexpr std::size_t kScratchRamp = 64;
constexpr double kDefaultBeatSecs = 0.5;
// PowerDown slows A from 40 % to 55 % and spins B up from 65 % to 80 %.
constexpr double kSlowStart = 0.4;
constexpr double kSlowEnd = 0.55;
constexpr double kSpinStart = 0.65;
constexpr double kSpinEnd = 0.8;
// Backspin reverses the two seconds before 70 % of the fade and replays
// them 1.1 times slower.
constexpr double kSpinCut = 0.7;
constexpr double kSpinSecs = 2.0;
constexpr double kSpinSlowdown = 1.1;

std::size_t at(std::size_t n, double fraction) { return platform::saturating_index(static_cast<double>(n) * fraction); }

// The region copy s read at position p, linearly interpolated; positions
// past the end read the last sample.
float value_at(std::span<const float> s, double p) {
  const std::size_t last = s.size() - 1;
  const std::size_t j = std::min(platform::saturating_index(std::floor(p)), last);
  const std::size_t j2 = std::min(j + 1, last);
  return static_cast<float>(s[j] + (s[j2] - s[j]) * (p - static_cast<double>(j)));
}

std::vector<float> copy_of(std::span<const float> v, std::size_t start, std::size_t end) {
  return {v.begin() + static_cast<std::ptrdiff_t>(start), v.begin() + static_cast<std::ptrdiff_t>(end)};
}

void scratch_cut(FadeSlice& a, FadeSlice& b, std::optional<double> bpm_a, std::uint32_t sample_rate) {
  const std::size_t n = a.left.size();
  const std::size_t start = at(n, kScratchStart);
  const std::size_t end = at(n, kScratchEnd);
  if (start >= end) return;
  const std::size_t g = end - start;
  const std::size_t chunk = scratch_chunk_len(bpm_a, sample_rate);
  const double gd = static_cast<double>(g);
  // Each output sample depends on the two songs' samples at the same place
  // only, so the region is reworked in place.
  for (auto [ca, cb] : {std::pair{a.left, b.left}, std::pair{a.right, b.right}}) {
    for (std::size_t k = 0; k < g; ++k) {
      const std::size_t q = k % chunk;
      float w = 1.0f;
      if (q < kScratchRamp) {
        w = static_cast<float>(q) / kScratchRamp;
      } else if (q + kScratchRamp >= chunk) {
        w = static_cast<float>(chunk - q) / kScratchRamp;
      }
      // The chunk middles carry one song, the edges the other; the roles
      // swap roughly half-way through the region.
      const double chunk_start = static_cast<double>(k - q);
      const bool swapped = chunk_start / gd > 1.0 - static_cast<double>(k) / gd;
      const float sa = ca[start + k], sb = cb[start + k];
      const float x = swapped ? sb : sa;
      const float y = swapped ? sa : sb;
      ca[start + k] = w * x + (1.0f - w) * y;
      cb[start + k] = w * y + (1.0f - w) * x;
    }
  }
}

// Replays v[start, end) at a position that advances by step(k ÷ length)
// after each sample k, held at the region's last sample once it gets there.
template <typename Step>
void replay(std::span<float> v, std::size_t start, std::size_t end, Step step) {
  if (start >= end) return;
  const std::vector<float> s = copy_of(v, start, end);
  const double len = static_cast<double>(s.size());
  double p = 0.0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    v[start + k] = value_at(s, p);
    p += step(static_cast<double>(k) / len);
    if (p >= len) p = len - 1.0;
  }
}

void power_down(FadeSlice& a, FadeSlice& b) {
  const std::size_t n = a.left.size();
  const auto slowing = [](double t) { return std::max(1.0 - t * t, 0.0); };
  const auto spinning = [](double t) { return 3.0 * t * t; };
  for (std::span<float> v : {a.left, a.right}) replay(v, at(n, kSlowStart), at(n, kSlowEnd), slowing);
  for (std::span<float> v : {b.left, b.right}) replay(v, at(n, kSpinStart), at(n, kSpinEnd), spinning);
}

void backspin(FadeSlice& a, std::uint32_t sample_rate) {
  const std::size_t n = a.left.size();
  const std::size_t end = at(n, kSpinCut);
  const std::size_t reach = platform::saturating_index(kSpinSecs * sample_rate);
  const std::size_t start = end > reach ? end - reach : 0;
  if (start >= end) return;
  for (std::span<float> v : {a.left, a.right}) {
    std::vector<float> reversed = copy_of(v, start, end);
    std::reverse(reversed.begin(), reversed.end());
    // The slowed audio is 1.1 times longer than the region; its end is dropped.
    for (std::size_t k = 0; k < reversed.size(); ++k) {
      v[start + k] = value_at(reversed, static_cast<double>(k) / kSpinSlowdown);
    }
  }
}

}  // namespace

std::size_t scratch_chunk_len(std::optional<double> bpm_a, std::uint32_t sample_rate) {
  const bool usable = bpm_a && std::isfinite(*bpm_a) && *bpm_a > 0.0;
  const double beat_secs = usable ? 60.0 / *bpm_a : kDefaultBeatSecs;
  const std::size_t len = platform::saturating_index(beat_secs * sample_rate);
  return len < 2 ? 1 : len;
}

void rework_audio(DjStyle style, FadeSlice& a, FadeSlice& b, std::optional<double> bpm_a, std::uint32_t sample_rate) {
  switch (style) {
    case DjStyle::ScratchCut:
      scratch_cut(a, b, bpm_a, sample_rate);
      break;
    case DjStyle::PowerDown:
      power_down(a, b);
      break;
    case DjStyle::Backspin:
      backspin(a, sample_rate);
      break;
    default:
      break;
  }
}

}  // namespace engine::djstyles
