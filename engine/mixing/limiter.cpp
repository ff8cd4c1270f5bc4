#include "engine/mixing/limiter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/normalize.h"
#include "engine/mixing/sample_buffer.h"

namespace engine::limiter {
namespace {

// The peak of a stereo frame; a NaN in one channel leaves the other's.
float frame_peak(std::span<const float> left, std::span<const float> right, std::size_t i) {
  return std::fmax(std::fabs(left[i]), std::fabs(right[i]));
}

// The largest of in[i … i + len − 1] (as far as in reaches) for each i,
// by blocks of len: within each block the largest from each place to its
// end and from its start up to each place, so that any window of len is
// one block's tail and the next block's head (van Herk's method).  in is
// left holding the heads.
std::vector<double> forward_max(std::vector<double>& in, std::size_t len) {
  const std::size_t n = in.size();
  std::vector<double> out = mixing::sample_buffer<double>(n);
  for (std::size_t from = 0; from < n; from += len) {
    const std::size_t to = std::min(n, from + len);
    out[to - 1] = in[to - 1];
    for (std::size_t i = to - 1; i-- > from;) out[i] = std::max(out[i + 1], in[i]);
    for (std::size_t i = from + 1; i < to; ++i) in[i] = std::max(in[i - 1], in[i]);
  }
  for (std::size_t from = 0; from < n; from += len) {
    const std::size_t next = from + len;
    if (next >= n) break;  // the last block's tails are its windows
    for (std::size_t i = from; i < next; ++i) out[i] = std::max(out[i], in[std::min(n - 1, i + len - 1)]);
  }
  return out;
}

// Each v[i] replaced by the mean of v[i − len + 1 … i], the values before
// the start counting as 0.
void moving_average(std::vector<double>& v, std::size_t len) {
  std::vector<double> last(len, 0.0);  // the last len inputs, at their index mod len
  const double scale = 1.0 / static_cast<double>(len);
  double sum = 0.0;
  for (std::size_t i = 0, slot = 0; i < v.size(); ++i, slot = slot + 1 == len ? 0 : slot + 1) {
    sum += v[i] - last[slot];
    last[slot] = v[i];
    v[i] = sum * scale;
  }
}

}  // namespace

Changed limit_peaks(std::span<float> left, std::span<float> right, std::uint32_t sample_rate) {
  const std::size_t n = std::min(left.size(), right.size());
  left = left.first(n);
  right = right.first(n);
  if (!(normalize::peak_of(left) > kCeiling) && !(normalize::peak_of(right) > kCeiling)) return {};
  std::size_t first = 0;
  while (!(frame_peak(left, right, first) > kCeiling)) ++first;
  std::size_t last = n - 1;
  while (!(frame_peak(left, right, last) > kCeiling)) --last;

  // The two averages of `box` samples each spread a need over 2 × box − 1
  // samples before it, so it is held that long to stay met at its sample.
  const std::size_t box =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kLimiterAttackSecs * sample_rate / 2.0)));
  const std::size_t hold = 2 * box - 1;
  const std::size_t from = first - std::min(first, hold - 1);
  const std::size_t len = std::min(n, last + hold) - from;
  // A peak nearer the start than the look-ahead has its ramp begun before
  // the transition: the curve is made over that many frames of silence
  // ahead of it, so that it still reaches the peak's need at the peak.
  const std::size_t ahead = hold - 1 - (first - from);

  // How far below 1 each frame's gain must go, held over the look-ahead
  // and smoothed.
  std::vector<double> need = mixing::sample_buffer<double>(ahead + len);
  for (std::size_t i = 0; i < len; ++i) {
    const float peak = frame_peak(left, right, from + i);
    if (peak > kCeiling) need[ahead + i] = 1.0 - static_cast<double>(kCeiling) / static_cast<double>(peak);
  }
  std::vector<double> depth = forward_max(need, hold);
  moving_average(depth, box);
  moving_average(depth, box);

  // The gain, climbing back no faster than the release allows.
  const double rise = std::pow(10.0, kLimiterReleaseDbPerSec / 20.0 / static_cast<double>(sample_rate));
  double gain = 1.0;
  std::size_t i = from;
  for (; i < n; ++i) {
    const bool in_reach = i - from < len;
    gain = std::min(in_reach ? 1.0 - depth[ahead + i - from] : 1.0, gain * rise);
    if (gain >= 1.0) {
      if (!in_reach) break;
      continue;
    }
    left[i] = static_cast<float>(static_cast<double>(left[i]) * gain);
    right[i] = static_cast<float>(static_cast<double>(right[i]) * gain);
  }
  return {from, i};
}

}  // namespace engine::limiter
