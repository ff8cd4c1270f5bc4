#include "engine/mixing/dj_rework.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "platform/sample_time.h"

namespace engine::djstyles {
namespace {

// ScratchCut works from 30 % to 85 % of the fade, with 64-sample ramps at
// both ends of each beat-long chunk, shaped as smoothsteps: a straight ramp
// this short clicks where the two songs differ.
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

double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

// from + (to − from)·t, from at t = 0 and to at t = 1.
double mix(double from, double to, double t) { return from + (to - from) * t; }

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
  // The first chunk opens on the other song and the swap can fall in a
  // chunk's middle: each would be a jump from one song to the other, so A's
  // share of A′ crossfades into the region, across the swap and out of the
  // region again (in a region too short to hold them apart they compose).
  const std::size_t ramp = edit_ramp_len(sample_rate, g / 2);
  std::size_t swap_at = g;
  // Each output sample depends on the two songs' samples at the same place
  // only, so the region is reworked in place.
  for (auto [ca, cb] : {std::pair{a.left, b.left}, std::pair{a.right, b.right}}) {
    for (std::size_t k = 0; k < g; ++k) {
      const std::size_t q = k % chunk;
      double w = 1.0;
      if (q < kScratchRamp) {
        w = smoothstep(static_cast<double>(q) / kScratchRamp);
      } else if (q + kScratchRamp >= chunk) {
        w = smoothstep(static_cast<double>(chunk - q) / kScratchRamp);
      }
      // The chunk middles carry one song, the edges the other; the roles
      // swap roughly half-way through the region.
      const double chunk_start = static_cast<double>(k - q);
      const bool swapped = chunk_start / gd > 1.0 - static_cast<double>(k) / gd;
      if (swapped) swap_at = std::min(swap_at, k);
      double share = swapped ? 1.0 - w : w;  // of A in A′, and of B in B′
      if (swapped && k - swap_at < ramp) share = mix(w, share, edit_weight(k - swap_at, ramp));
      if (k < ramp) share = mix(1.0, share, edit_weight(k, ramp));
      if (g - k <= ramp) share = mix(share, 1.0, edit_weight(k - (g - ramp), ramp));
      const float s = static_cast<float>(share);
      const float sa = ca[start + k], sb = cb[start + k];
      ca[start + k] = s * sa + (1.0f - s) * sb;
      cb[start + k] = s * sb + (1.0f - s) * sa;
    }
  }
}

// Replays v[start, end) at a position that advances by step(k ÷ length)
// after each sample k, held at the region's last sample once it gets there.
// Over the region's last join_len samples (at most half of it) the replay
// crossfades into v's own audio, which plays on after the region.
template <typename Step>
void replay(std::span<float> v, std::size_t start, std::size_t end, Step step, std::size_t join_len) {
  if (start >= end) return;
  const std::vector<float> s = copy_of(v, start, end);
  const std::size_t m = s.size();
  const std::size_t join = std::min(join_len, m / 2);
  const double len = static_cast<double>(m);
  double p = 0.0;
  for (std::size_t k = 0; k < m; ++k) {
    const float replayed = value_at(s, p);
    v[start + k] =
        m - k <= join ? static_cast<float>(mix(replayed, s[k], edit_weight(k - (m - join), join))) : replayed;
    p += step(static_cast<double>(k) / len);
    if (p >= len) p = len - 1.0;
  }
}

// A slows to a stop at zero gain, so its replay needs no join; B arrives at
// three times its speed at full gain, and the jump back to its own speed
// would click without one.
void power_down(FadeSlice& a, FadeSlice& b, std::uint32_t sample_rate) {
  const std::size_t n = a.left.size();
  const auto slowing = [](double t) { return std::max(1.0 - t * t, 0.0); };
  const auto spinning = [](double t) { return 3.0 * t * t; };
  const std::size_t join = edit_ramp_len(sample_rate, n);
  for (std::span<float> v : {a.left, a.right}) replay(v, at(n, kSlowStart), at(n, kSlowEnd), slowing, 0);
  for (std::span<float> v : {b.left, b.right}) replay(v, at(n, kSpinStart), at(n, kSpinEnd), spinning, join);
}

void backspin(FadeSlice& a, std::uint32_t sample_rate) {
  const std::size_t n = a.left.size();
  const std::size_t end = at(n, kSpinCut);
  const std::size_t reach = platform::saturating_index(kSpinSecs * sample_rate);
  const std::size_t start = end > reach ? end - reach : 0;
  if (start >= end) return;
  const std::size_t m = end - start;
  // The reversed audio starts from the region's end and stops part-way
  // back, so it is crossfaded in from A's own audio and out into it again.
  const std::size_t ramp = edit_ramp_len(sample_rate, m / 2);
  for (std::span<float> v : {a.left, a.right}) {
    std::vector<float> reversed = copy_of(v, start, end);
    std::reverse(reversed.begin(), reversed.end());
    // The slowed audio is 1.1 times longer than the region; its end is dropped.
    for (std::size_t k = 0; k < m; ++k) {
      const float spun = value_at(reversed, static_cast<double>(k) / kSpinSlowdown);
      const float own = reversed[m - 1 - k];
      double in = 1.0;
      if (k < ramp) in = edit_weight(k, ramp);
      if (m - k <= ramp) in = 1.0 - edit_weight(k - (m - ramp), ramp);
      v[start + k] = static_cast<float>(mix(own, spun, in));
    }
  }
}

}  // namespace

std::size_t edit_ramp_len(std::uint32_t sample_rate, std::size_t room) {
  return std::min(platform::saturating_index(kEditRampSecs * sample_rate), room);
}

double edit_weight(std::size_t k, std::size_t len) {
  return smoothstep((static_cast<double>(k) + 1.0) / (static_cast<double>(len) + 1.0));
}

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
      power_down(a, b, sample_rate);
      break;
    case DjStyle::Backspin:
      backspin(a, sample_rate);
      break;
    default:
      break;
  }
}

}  // namespace engine::djstyles
