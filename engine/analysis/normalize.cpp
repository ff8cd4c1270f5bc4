// Gated block loudness: mean squares of kBlockSize-sample blocks every
// kBlockStep samples, an absolute gate (kAbsoluteGate) and a relative gate
// (kRelativeGate of the mean kept), then decibels plus kLoudnessOffset.
#include "engine/analysis/normalize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace engine::normalize {
namespace {

constexpr double kAbsoluteGate = 1e-7;      // mean square; about −70.7 on the output scale
constexpr double kRelativeGate = 0.1;       // of the mean of the blocks kept: 10 dB below
constexpr double kLoudnessOffset = -0.691;  // dB added to 10 × log10(mean square)

// A block is exactly four steps long, so each block's sum of squares is the
// sum of four step sums; every sample is squared once instead of four times.
static_assert(kBlockSize == 4 * kBlockStep);

}  // namespace

// Eight running maxima let the loop run in vector lanes;
// max is order-independent, so the result is that of a plain scan.
float peak_of(std::span<const float> x) {
  constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> lanes{};
  std::size_t i = 0;
  for (; i + kLanes <= x.size(); i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) lanes[j] = std::max(lanes[j], std::fabs(x[i + j]));
  }
  float peak = 0.0f;
  for (float v : lanes) peak = std::max(peak, v);
  for (; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

Loudness measure_loudness(std::span<const float> mono) {
  Loudness result;
  result.peak = peak_of(mono);
  if (mono.size() < kBlockSize) return result;

  const std::size_t blocks = (mono.size() - kBlockSize) / kBlockStep + 1;
  std::vector<double> step_sums(blocks + 3);
  // Each step's sum runs in sample order, as a plain loop adds it; eight
  // steps are summed side by side so that their additions overlap instead
  // of waiting on one another.
  constexpr std::size_t kSideBySide = 8;
  std::size_t s = 0;
  for (; s + kSideBySide <= step_sums.size(); s += kSideBySide) {
    const float* steps = mono.data() + s * kBlockStep;
    std::array<double, kSideBySide> sums{};
    for (std::size_t i = 0; i < kBlockStep; ++i) {
      for (std::size_t j = 0; j < kSideBySide; ++j) {
        const float x = steps[j * kBlockStep + i];
        sums[j] += static_cast<double>(x) * x;
      }
    }
    std::copy(sums.begin(), sums.end(), step_sums.begin() + static_cast<std::ptrdiff_t>(s));
  }
  for (; s < step_sums.size(); ++s) {
    double sum = 0.0;
    for (float x : mono.subspan(s * kBlockStep, kBlockStep)) sum += static_cast<double>(x) * x;
    step_sums[s] = sum;
  }

  std::vector<double> kept;
  kept.reserve(blocks);
  double kept_sum = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const double sum = step_sums[b] + step_sums[b + 1] + step_sums[b + 2] + step_sums[b + 3];
    const double mean_square = sum / static_cast<double>(kBlockSize);
    if (mean_square > kAbsoluteGate) {
      kept.push_back(mean_square);
      kept_sum += mean_square;
    }
  }
  if (kept.empty()) return result;

  // The loudest block is at least the mean, so this gate always keeps one.
  const double threshold = kRelativeGate * (kept_sum / static_cast<double>(kept.size()));
  double gated_sum = 0.0;
  std::size_t gated = 0;
  for (double ms : kept) {
    if (ms > threshold) {
      gated_sum += ms;
      ++gated;
    }
  }
  result.loudness = 10.0 * std::log10(gated_sum / static_cast<double>(gated)) + kLoudnessOffset;
  return result;
}

}  // namespace engine::normalize
