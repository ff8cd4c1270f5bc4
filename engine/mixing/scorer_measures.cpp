// The scorer's measuring tools: average spectrum, onsets, beat lookup,
// beat-position sub-score and median.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/mixing/scorer.h"
#include "platform/spectral.h"

namespace engine::scorer {
namespace {

constexpr std::size_t kSpectrumFrame = 2048;
constexpr std::size_t kSpectrumHop = 1024;
constexpr std::size_t kOnsetFrame = 1024;
constexpr std::size_t kOnsetHop = 512;
constexpr std::size_t kOnsetMinSamples = 2048;

// How strongly a point sits on a beat, by the fraction of a beat past the
// beat before it.
double on_beat_factor(double f) {
  if (f < 0.15 || f > 0.85) return 1.0;
  if (f < 0.3 || f > 0.7) return 0.55;
  return 0.1;
}

// Weight of beat index mod 4 within its bar: the downbeat counts most, the
// third beat next.
constexpr double kBeatInBar[4] = {1.0, 0.5, 0.7, 0.5};

}  // namespace

std::vector<double> avg_spectrum(std::span<const float> samples) {
  if (samples.size() < kSpectrumFrame) return {};
  platform::SpectralFrame frame(kSpectrumFrame);
  std::vector<float> magnitudes(frame.bins());
  std::vector<double> sum(frame.bins(), 0.0);
  const std::size_t frames = (samples.size() - kSpectrumFrame) / kSpectrumHop + 1;
  for (std::size_t f = 0; f < frames; ++f) {
    frame.magnitudes(samples.subspan(f * kSpectrumHop, kSpectrumFrame), magnitudes);
    for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += magnitudes[k];
  }
  for (double& s : sum) s /= static_cast<double>(frames);
  return sum;
}

std::vector<float> frame_square_sums(std::span<const float> samples, std::size_t frame, std::size_t hop,
                                     std::size_t count) {
  // Eight frames are summed side by side, each in its own order, so that
  // their additions overlap instead of waiting on one another.
  constexpr std::size_t kSideBySide = 8;
  std::vector<float> sums(count, 0.0f);
  std::size_t k = 0;
  for (; k + kSideBySide <= count; k += kSideBySide) {
    const float* first = samples.data() + k * hop;
    std::array<float, kSideBySide> lanes{};
    for (std::size_t i = 0; i < frame; ++i) {
      for (std::size_t j = 0; j < kSideBySide; ++j) {
        const float s = first[j * hop + i];
        lanes[j] += s * s;
      }
    }
    std::copy(lanes.begin(), lanes.end(), sums.begin() + static_cast<std::ptrdiff_t>(k));
  }
  for (; k < count; ++k) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < frame; ++i) {
      const float s = samples[k * hop + i];
      sum += s * s;
    }
    sums[k] = sum;
  }
  return sums;
}

std::vector<std::size_t> compute_onsets(std::span<const float> samples) {
  if (samples.size() < kOnsetMinSamples) return {};
  const std::size_t n = (samples.size() - kOnsetFrame) / kOnsetHop + 1;
  std::vector<float> energy = frame_square_sums(samples, kOnsetFrame, kOnsetHop, n);
  for (float& e : energy) e /= static_cast<float>(kOnsetFrame);
  // rise(0) and rise(n) count as 0.
  const auto rise = [&](std::size_t k) { return k == 0 || k >= n ? 0.0f : energy[k] - energy[k - 1]; };
  std::vector<std::size_t> onsets;
  for (std::size_t k = 1; k < n; ++k) {
    const float r = rise(k);
    if (r > 0.0f && r > rise(k - 1) && r > rise(k + 1)) onsets.push_back(k * kOnsetHop);
  }
  return onsets;
}

std::pair<std::size_t, double> nearest_beat(const beat_grid::BeatGrid& grid, double secs) {
  if (grid.beats.empty() || !(grid.beat_period > 0.0)) return {0, 0.0};
  const auto after = std::upper_bound(grid.beats.begin(), grid.beats.end(), secs);
  const std::size_t index = after == grid.beats.begin() ? 0 : static_cast<std::size_t>(after - grid.beats.begin()) - 1;
  const double fraction = std::clamp((secs - grid.beats[index]) / grid.beat_period, 0.0, 1.0);
  return {index, fraction};
}

double score_beat_position(const beat_grid::BeatGrid& grid_a, const beat_grid::BeatGrid& grid_b, double exit_secs,
                           double entry_secs) {
  const auto [index_a, frac_a] = nearest_beat(grid_a, exit_secs);
  const auto [index_b, frac_b] = nearest_beat(grid_b, entry_secs);
  // Places in the bar, as fractions of a bar, and their distance around it.
  const double bar_a = (static_cast<double>(index_a % 4) + frac_a) / 4.0;
  const double bar_b = (static_cast<double>(index_b % 4) + frac_b) / 4.0;
  double d = std::abs(bar_a - bar_b);
  if (d > 0.5) d = 1.0 - d;
  const double align = std::clamp(1.0 - 8.0 * d, 0.0, 1.0);
  const double strength =
      on_beat_factor(frac_a) * kBeatInBar[index_a % 4] + on_beat_factor(frac_b) * kBeatInBar[index_b % 4];
  return std::clamp((0.6 * align + 0.4) * strength / 2.0, 0.0, 1.0);
}

double median(std::span<const double> values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted(values.begin(), values.end());
  // NaN sorts last, so the order stays a strict weak order.
  std::sort(sorted.begin(), sorted.end(),
            [](double x, double y) { return !std::isnan(x) && (std::isnan(y) || x < y); });
  const std::size_t mid = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2.0;
}

}  // namespace engine::scorer
