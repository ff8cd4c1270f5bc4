#include "tests/support/kicks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testsupport {
namespace {

constexpr double kCutoffHz = 150.0;

// Two cascaded second-order Butterworth low-pass sections.
std::vector<double> low_band(std::span<const float> x, std::uint32_t rate) {
  const double w = 2.0 * std::numbers::pi * kCutoffHz / rate;
  const double alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 - std::cos(w)) / 2.0 / a0, b1 = (1.0 - std::cos(w)) / a0, b2 = b0;
  const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
  std::vector<double> y(x.begin(), x.end());
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = out;
      v = out;
    }
  }
  return y;
}

}  // namespace

std::vector<double> kick_onsets(std::span<const float> samples, std::uint32_t sample_rate) {
  const std::vector<double> low = low_band(samples, sample_rate);
  // A peak-holding envelope that falls by half in 20 ms.
  std::vector<double> env(low.size());
  const double fall = std::pow(0.5, 1.0 / (0.02 * sample_rate));
  double level = 0.0;
  for (std::size_t i = 0; i < low.size(); ++i) {
    level = std::max(std::abs(low[i]), level * fall);
    env[i] = level;
  }
  // The loudest low sound around each point, in blocks of 50 ms.
  const std::size_t block = sample_rate / 20;
  std::vector<double> block_peak((env.size() + block - 1) / block, 0.0);
  for (std::size_t i = 0; i < env.size(); ++i) block_peak[i / block] = std::max(block_peak[i / block], env[i]);
  const auto loudest_around = [&](std::size_t i) {
    const std::size_t b = i / block;
    const std::size_t from = b >= 10 ? b - 10 : 0, to = std::min(block_peak.size(), b + 11);
    return *std::max_element(block_peak.begin() + static_cast<std::ptrdiff_t>(from),
                             block_peak.begin() + static_cast<std::ptrdiff_t>(to));
  };

  std::vector<double> onsets;
  const std::size_t gap = static_cast<std::size_t>(0.12 * sample_rate);
  const std::size_t reach = static_cast<std::size_t>(0.01 * sample_rate);
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = 1; i < env.size(); ++i) {
    const double threshold = 0.65 * loudest_around(i);
    if (!(env[i] >= threshold && env[i - 1] < threshold)) continue;
    if (any && i - last < gap) continue;
    // Back over the hit's rise: half wave by half wave while each earlier
    // one is smaller than the one after it and not below a fifth of the
    // hit's peak (the first half waves of a low-passed kick are weaker than
    // the ones that cross the threshold); the onset is where the earliest
    // such half wave starts.
    double peak = 0.0;
    for (std::size_t j = i; j < std::min(low.size(), i + reach); ++j) peak = std::max(peak, std::abs(low[j]));
    const std::size_t earliest = i >= 3 * reach ? i - 3 * reach : 0;
    const auto half_wave_start = [&](std::size_t k) {
      while (k > earliest && (low[k - 1] >= 0.0) == (low[k] >= 0.0) && std::abs(low[k - 1]) > 1e-6 * peak) --k;
      return k;
    };
    std::size_t start = half_wave_start(i);
    double height = std::abs(low[i]);
    for (std::size_t k = start; k < std::min(low.size(), start + reach); ++k) {
      if ((low[k] >= 0.0) != (low[start] >= 0.0)) break;
      height = std::max(height, std::abs(low[k]));
    }
    while (start > earliest) {
      const std::size_t before = half_wave_start(start - 1);
      double h = 0.0;
      for (std::size_t k = before; k < start; ++k) h = std::max(h, std::abs(low[k]));
      if (h < 0.2 * peak || h > height) break;
      start = before;
      height = h;
    }
    onsets.push_back(static_cast<double>(start) / sample_rate);
    last = i;
    any = true;
  }
  return onsets;
}

std::size_t count_on_grid(std::span<const double> onsets, double first, double period, std::span<const double> places,
                          double tolerance) {
  std::size_t n = 0;
  for (const double t : onsets) {
    const double beats = (t - first) / period;
    for (const double p : places) {
      const double off = beats - p - std::round(beats - p);
      if (std::abs(off) * period <= tolerance) {
        ++n;
        break;
      }
    }
  }
  return n;
}

}  // namespace testsupport
