#include "engine/mixing/limiter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace engine::limiter {
namespace {

// The peak of a stereo frame.
float frame_peak(std::span<const float> left, std::span<const float> right, std::size_t i) {
  return std::max(std::abs(left[i]), std::abs(right[i]));
}

// out[i] = the mean of in[i − len + 1 … i], the values before the start
// counting as 0.
std::vector<double> moving_average(const std::vector<double>& in, std::size_t len) {
  std::vector<double> out(in.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    sum += in[i];
    if (i >= len) sum -= in[i - len];
    out[i] = sum / static_cast<double>(len);
  }
  return out;
}

}  // namespace

Changed limit_peaks(std::span<float> left, std::span<float> right, std::uint32_t sample_rate) {
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t first = n;
  std::size_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (frame_peak(left, right, i) > kCeiling) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (first == n) return {};

  // The two averages of `box` samples each spread a need over 2 × box − 1
  // samples before it, so it is held that long to stay met at its sample.
  const std::size_t box = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kLimiterAttackSecs * sample_rate / 2.0)));
  const std::size_t hold = 2 * box - 1;
  const std::size_t from = first - std::min(first, hold - 1);
  const std::size_t len = std::min(n, last + hold) - from;

  // How far below 1 each frame's gain must go, held over the look-ahead.
  std::vector<double> need(len, 0.0);
  for (std::size_t i = 0; i < len; ++i) {
    const float peak = frame_peak(left, right, from + i);
    if (peak > kCeiling) need[i] = 1.0 - static_cast<double>(kCeiling) / static_cast<double>(peak);
  }
  std::vector<double> held(len, 0.0);
  std::deque<std::size_t> window;  // indices of need, their values falling
  for (std::size_t k = len; k-- > 0;) {
    while (!window.empty() && need[window.back()] <= need[k]) window.pop_back();
    window.push_back(k);
    while (window.front() >= k + hold) window.pop_front();
    held[k] = need[window.front()];
  }
  const std::vector<double> depth = moving_average(moving_average(held, box), box);

  // The gain, climbing back no faster than the release allows.
  const double rise = std::pow(10.0, kLimiterReleaseDbPerSec / 20.0 / static_cast<double>(sample_rate));
  double gain = 1.0;
  std::size_t i = from;
  for (; i < n; ++i) {
    const double wanted = i - from < len ? 1.0 - depth[i - from] : 1.0;
    gain = std::min(wanted, gain * rise);
    if (gain >= 1.0 && i - from >= len) break;
    if (gain < 1.0) {
      left[i] = static_cast<float>(static_cast<double>(left[i]) * gain);
      right[i] = static_cast<float>(static_cast<double>(right[i]) * gain);
    }
  }
  return {from, i};
}

}  // namespace engine::limiter
