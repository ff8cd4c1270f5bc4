#include "engine/mixing/stretch_onsets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "platform/spectral.h"

namespace engine::time_stretch {
namespace {

constexpr double kFluxFrameSecs = 0.012;
constexpr std::size_t kHopsPerFrame = 4;
// The flux of a frame is its rise over the frame this many hops before.
constexpr std::size_t kRiseLag = 2;
// Magnitudes (per unit of window) are compressed as log(1 + kCompression ×
// m): a rise from near silence and one under a loud pad weigh alike.
constexpr double kCompression = 1000.0;
constexpr double kPeakReachSecs = 0.02;
constexpr double kMeanReachSecs = 0.1;
constexpr double kAboveMean = 1.5;
// Flux below this per bin is no onset even in silence around it: dither
// and the last breath of a reverb tail.
constexpr double kLeastFluxPerBin = 0.05;

struct FluxFrames {
  std::size_t first_start = 0;  // input sample where frame 0 starts
  std::vector<float> flux;
};

// Σ_k max(0, now[k] − before[k]) in double, in kLanes running sums: one
// running sum waits on every addition before the next, several take them
// side by side.  The sum's order differs from a single run's only far
// below the float the flux is kept in.
double summed_rise(std::span<const float> now, std::span<const float> before) {
  constexpr std::size_t kLanes = 4;
  double lanes[kLanes] = {};
  std::size_t k = 0;
  for (; k + kLanes <= now.size(); k += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) lanes[j] += std::max(0.0f, now[k + j] - before[k + j]);
  }
  for (; k < now.size(); ++k) lanes[0] += std::max(0.0f, now[k] - before[k]);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// The flux of the frames that start at multiples of the hop from
// first_start (itself one) until frame_end, reading the channels' mean:
// each frame's rise over the frame kRiseLag hops before it (zeros before
// the input's start), so that an attack's whole rise falls into one value
// while the random flicker of noise between frames does not grow with it.
FluxFrames flux_frames(std::span<const std::span<const float>> channels, std::size_t frame, std::size_t hop,
                       std::size_t first_start, std::size_t frame_end) {
  FluxFrames out{first_start, {}};
  platform::SpectralFrame spectral(frame);
  std::vector<float> mixed(frame), magnitudes(spectral.bins());
  std::vector<std::vector<float>> ring(kRiseLag + 1, std::vector<float>(spectral.bins(), 0.0f));
  const double scale = kCompression * 2.0 / static_cast<double>(frame);
  const float per_channel = 1.0f / static_cast<float>(channels.size());
  const auto compressed = [&](std::size_t start, std::vector<float>& into) {
    std::fill(mixed.begin(), mixed.end(), 0.0f);
    for (std::span<const float> x : channels) {
      for (std::size_t m = 0; m < frame; ++m) mixed[m] += per_channel * x[start + m];
    }
    spectral.magnitudes(mixed, magnitudes);
    for (std::size_t k = 0; k < magnitudes.size(); ++k) {
      // log(1 + x) in double: log1p's care for x near 0 is far below the
      // float kept, and it costs twice as much.
      into[k] = static_cast<float>(std::log(1.0 + scale * magnitudes[k]));
    }
  };
  for (std::size_t back = kRiseLag; back > 0; --back) {
    if (first_start >= back * hop) compressed(first_start - back * hop, ring[kRiseLag - back]);
  }
  for (std::size_t i = 0, start = first_start; start + frame <= frame_end; ++i, start += hop) {
    std::vector<float>& current = ring[(i + kRiseLag) % ring.size()];
    const std::vector<float>& before = ring[i % ring.size()];
    compressed(start, current);
    out.flux.push_back(static_cast<float>(summed_rise(current, before)));
  }
  return out;
}

}  // namespace

std::vector<Onset> find_onsets(std::span<const std::span<const float>> channels, std::uint32_t sample_rate,
                               std::size_t from, std::size_t to) {
  std::vector<Onset> onsets;
  const double rate = sample_rate;
  const std::size_t frame = std::bit_floor(static_cast<std::size_t>(kFluxFrameSecs * rate) | 1);
  const std::size_t hop = frame / kHopsPerFrame;
  if (channels.empty() || from >= to || hop == 0) return onsets;
  const auto frames_of = [&](double secs) { return static_cast<std::size_t>(std::ceil(secs * rate / hop)); };
  const std::size_t peak_reach = frames_of(kPeakReachSecs), mean_reach = frames_of(kMeanReachSecs);
  // An onset stands at the middle of its frame.  The frames that decide
  // the onsets of [from, to) reach mean_reach frames beyond them; frames
  // start at multiples of the hop, so every range sees the same ones.
  const std::size_t reach = (mean_reach + peak_reach + 1) * hop + frame;
  const std::size_t lo = from > reach ? (from - reach) / hop * hop : 0;
  std::size_t hi = to + reach;
  for (std::span<const float> x : channels) hi = std::min(hi, x.size());
  const FluxFrames f = flux_frames(channels, frame, hop, lo, hi);
  const std::size_t n = f.flux.size();
  const double least = kLeastFluxPerBin * static_cast<double>(frame / 2 + 1);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t at = f.first_start + j * hop + frame / 2;
    if (at < from || at >= to) continue;
    const float flux = f.flux[j];
    if (flux < least) continue;
    const std::size_t peak_lo = j > peak_reach ? j - peak_reach : 0, peak_hi = std::min(n, j + peak_reach + 1);
    bool peak = true;
    for (std::size_t i = peak_lo; i < peak_hi && peak; ++i) peak = i < j ? f.flux[i] < flux : f.flux[i] <= flux;
    if (!peak) continue;
    const std::size_t mean_lo = j > mean_reach ? j - mean_reach : 0, mean_hi = std::min(n, j + mean_reach + 1);
    double sum = 0.0;
    for (std::size_t i = mean_lo; i < mean_hi; ++i) sum += f.flux[i];
    const double threshold = kAboveMean * sum / static_cast<double>(mean_hi - mean_lo);
    if (flux > threshold) onsets.push_back({at, static_cast<float>(flux - threshold)});
  }
  return onsets;
}

}  // namespace engine::time_stretch
