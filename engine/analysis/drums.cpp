/*
 * Turns mono samples into drum hits, then lays hits on a per-bar step grid. transcribe_drums runs
 * spectral_flux over the whole song, lets pick_onsets choose frames from that flux, and takes a
 * second spectrum around each chosen frame's loudest sample for classify_bands to judge.
 * Velocities are scaled only after the last hit, since they are relative to the strongest.
 * to_step_grid needs no audio, just hits and a beat grid.
 */
#include "engine/analysis/drums.h"

#include <algorithm>
#include <cmath>

#include "platform/spectral.h"

namespace engine::drums {
namespace {

constexpr std::size_t kFrame = 2048;
constexpr std::size_t kHop = 512;
constexpr std::size_t kLastBin = kFrame / 2;
constexpr double kLocalWindowSecs = 0.2;  // flux averaged over this much on each side
constexpr double kMinGapSecs = 0.05;      // between two onsets
constexpr float kOnsetRatio = 1.6f;       // flux over the local mean
constexpr float kBandShare = 0.3f;        // of the strongest band, for a band to count

// Spectral flux of every frame (rectified magnitude rise against the frame
// before) and the frames' start samples.
struct Flux {
  std::vector<float> values;
  std::vector<std::size_t> starts;
};

Flux spectral_flux(std::span<const float> mono, platform::SpectralFrame& frame) {
  Flux flux;
  // Starting from zeros makes the first frame's flux its whole magnitude sum. pick_onsets cannot
  // choose that frame, as it starts at k = w, but the frame still enters the first candidate's
  // mean.
  std::vector<float> previous(frame.bins(), 0.0f);
  std::vector<float> current(frame.bins());
  for (std::size_t start = 0; start + kFrame <= mono.size(); start += kHop) {
    frame.magnitudes(mono.subspan(start, kFrame), current);
    float sum = 0.0f;
    for (std::size_t b = 0; b < current.size(); ++b) sum += std::max(current[b] - previous[b], 0.0f);
    flux.values.push_back(sum);
    flux.starts.push_back(start);
    std::swap(previous, current);
  }
  return flux;
}

// Frame indices whose flux peaks above kOnsetRatio × the mean of the w
// frames on each side, at least gap frames after the previous onset.
std::vector<std::size_t> pick_onsets(std::span<const float> flux, std::size_t w, std::size_t gap) {
  std::vector<std::size_t> onsets;
  if (flux.size() <= 2 * w) return onsets;
  std::size_t previous = 0;
  // w must be at least 1: that keeps k - 1 and k + 1 inside flux and the divisor 2 * w above zero.
  for (std::size_t k = w; k + w < flux.size(); ++k) {
    float sum = 0.0f;
    // The 2 * w values run from k - w to k + w - 1, so the candidate raises its own mean. With w =
    // 4 and neighbours of 1, a peak p must exceed 1.6 * (7 + p) / 8, that is 1.75.
    for (std::size_t j = k - w; j < k + w; ++j) sum += flux[j];
    const float mean = sum / static_cast<float>(2 * w);
    // The mixed > and >= pick the first frame of a two-frame plateau. Of two peaks closer than gap
    // the earlier one stays, even if the later is stronger.
    if (flux[k] > kOnsetRatio * mean && flux[k] > flux[k - 1] && flux[k] >= flux[k + 1] && k - previous >= gap) {
      onsets.push_back(k);
      previous = k;
    }
  }
  return onsets;
}

// The bin of frequency hz, cut at the last bin.
std::size_t bin_of(double hz, std::uint32_t rate) {
  // rate must not be zero. At 44,100 Hz, 200 Hz gives 9.29 and so bin 9, and 2,000 Hz gives bin
  // 92.
  const double bin = std::floor(hz / rate * static_cast<double>(kFrame));
  return bin >= static_cast<double>(kLastBin) ? kLastBin : static_cast<std::size_t>(bin);
}

// Mean magnitude over bins lo … hi inclusive; 0 for an empty range.
float band_mean(std::span<const float> mags, std::size_t lo, std::size_t hi) {
  if (lo > hi) return 0.0f;
  float sum = 0.0f;
  for (std::size_t b = lo; b <= hi; ++b) sum += mags[b];
  return sum / static_cast<float>(hi - lo + 1);
}

}  // namespace

BandKind classify_bands(float low, float mid, float high) {
  // The 1e-9 floor keeps the threshold above zero, so in silence no band counts and the last
  // return decides.
  const float t = kBandShare * std::max({low, mid, high, 1e-9f});
  const bool l = low > t, m = mid > t, h = high > t;
  // Mid is tested first and wins even when it is not the largest: low 1.0, mid 0.35, high 0.1
  // gives Mid with velocity 0.35.
  if (m) return {DrumKind::Mid, std::max(mid, high)};
  if (l && h) return {high > low ? DrumKind::High : DrumKind::Low, std::max(low, high)};
  if (l) return {DrumKind::Low, low};
  if (h) return {DrumKind::High, high};
  return {DrumKind::Mid, std::max(mid, high)};
}

std::vector<DrumHit> transcribe_drums(std::span<const float> mono, std::uint32_t sample_rate) {
  std::vector<DrumHit> hits;
  if (mono.size() < kFrame || sample_rate == 0) return hits;

  platform::SpectralFrame frame(kFrame);
  const Flux flux = spectral_flux(mono, frame);
  const auto frames_of = [&](double secs) {
    return static_cast<std::size_t>(std::floor(sample_rate * secs / static_cast<double>(kHop)));
  };
  // At 44,100 Hz this is 17 frames and the gap 4. The minimum of 4 takes over below 10,240 Hz.
  const std::size_t w = std::max<std::size_t>(frames_of(kLocalWindowSecs), 4);
  const std::vector<std::size_t> onsets = pick_onsets(flux.values, w, frames_of(kMinGapSecs));

  const std::size_t b20 = bin_of(20.0, sample_rate);
  const std::size_t b200 = bin_of(200.0, sample_rate);
  const std::size_t b2000 = bin_of(2000.0, sample_rate);
  const std::size_t b8000 = bin_of(8000.0, sample_rate);

  std::vector<float> mags(frame.bins());
  std::vector<float> raw;
  for (std::size_t k : onsets) {
    const std::size_t start = flux.starts[k];
    const std::size_t end = std::min(start + kFrame, mono.size());
    std::size_t peak = start;
    for (std::size_t i = start; i < end; ++i) {
      if (std::fabs(mono[i]) > std::fabs(mono[peak])) peak = i;
    }
    // Centres the frame on the peak. Near the song's start it begins at sample 0 instead, and near
    // the end it holds fewer than kFrame samples.
    const std::size_t from = peak > kFrame / 2 ? peak - kFrame / 2 : 0;
    frame.magnitudes(mono.subspan(from, std::min(kFrame, mono.size() - from)), mags);
    const BandKind c =
        classify_bands(band_mean(mags, b20, b200), band_mean(mags, b200 + 1, b2000), band_mean(mags, b2000 + 1, b8000));
    hits.push_back({static_cast<double>(peak) / sample_rate, 0.0, c.kind});
    raw.push_back(c.raw_velocity);
  }

  // raw runs parallel to hits. The floor prevents a division by zero when every hit is silent.
  const float strongest = std::max(raw.empty() ? 0.0f : *std::max_element(raw.begin(), raw.end()), 1e-9f);
  for (std::size_t i = 0; i < hits.size(); ++i) hits[i].velocity = raw[i] / strongest;
  return hits;
}

std::vector<DrumBar> to_step_grid(std::span<const DrumHit> hits, const beat_grid::BeatGrid& grid,
                                  std::size_t steps_per_bar) {
  std::vector<DrumBar> bars;
  if (steps_per_bar == 0 || grid.downbeats.size() < 2) return bars;
  for (std::size_t i = 0; i + 1 < grid.downbeats.size(); ++i) {
    const double s = grid.beats.at(grid.downbeats[i]);
    const double e = grid.beats.at(grid.downbeats[i + 1]);
    // A 2 s bar of 16 steps has steps of 0.125 s, so a hit 0.3 s in falls into step 2. The minimum
    // keeps the divisor positive when two downbeats coincide.
    const double step_len = std::max(e - s, 1e-6) / static_cast<double>(steps_per_bar);
    DrumBar bar{std::vector<DrumStep>(steps_per_bar), i, s};
    for (const DrumHit& hit : hits) {
      // Hits before the first downbeat or from the last one on land in no bar. The negated test
      // also drops a NaN time.
      if (!(hit.time >= s && hit.time < e)) continue;
      // Saturate before converting: the quotient is below steps_per_bar
      // but rounding may carry it to it.
      const double index = std::floor((hit.time - s) / step_len);
      const std::size_t step =
          index >= static_cast<double>(steps_per_bar - 1) ? steps_per_bar - 1 : static_cast<std::size_t>(index);
      DrumStep& slot = bar.steps[step];
      std::optional<double>& value =
          hit.kind == DrumKind::Low ? slot.kick : (hit.kind == DrumKind::Mid ? slot.snare : slot.hihat);
      if (!value || hit.velocity > *value) value = hit.velocity;
    }
    bars.push_back(std::move(bar));
  }
  return bars;
}

}  // namespace engine::drums
