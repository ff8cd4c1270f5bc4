/*
 * Computes the length of decoded audio and converts it to another sample rate. The three sample
 * vectors pass through one routine with the same ratio, so equal lengths stay equal.
 */
#include "engine/analysis/audio_data.h"

#include <algorithm>
#include <cmath>

#include "platform/huge_pages.h"
#include "platform/sample_time.h"

namespace engine {
namespace {

std::vector<float> resample_channel(const std::vector<float>& input, double ratio) {
  const std::size_t n = input.size();
  if (n == 0) return {};
  const std::size_t m = platform::saturating_index(ratio * static_cast<double>(n));
  std::vector<float> out;
  out.reserve(m);
  platform::advise_huge_pages(out);
  for (std::size_t i = 0; i < m; ++i) {
    // The output sample's position in the input: from 44 100 to 22 050 Hz the ratio is 0.5, so i =
    // 3 reads position 6.
    const double p = static_cast<double>(i) / ratio;
    const std::size_t j = static_cast<std::size_t>(std::floor(p));
    const float a = input[std::min(j, n - 1)];
    // Both indices stop at the last sample: with ratio 2 and n = 4, i = 7 gives p = 3.5, and a and
    // b are both input[3].
    const float b = input[std::min(j + 1, n - 1)];
    const float frac = static_cast<float>(p - static_cast<double>(j));
    out.push_back(a + (b - a) * frac);
  }
  return out;
}

}  // namespace

double AudioData::duration_secs() const {
  if (sample_rate == 0) return 0.0;
  return static_cast<double>(mono.size()) / static_cast<double>(sample_rate);
}

AudioData AudioData::resample(std::uint32_t target_rate) const {
  if (target_rate == sample_rate) return *this;
  AudioData out;
  out.sample_rate = target_rate;
  out.channels = channels;
  // A zero rate gives no usable ratio, so the result has the target rate and channel count but no
  // samples.
  if (sample_rate == 0 || target_rate == 0) return out;
  const double ratio = static_cast<double>(target_rate) / static_cast<double>(sample_rate);
  out.mono = resample_channel(mono, ratio);
  out.left = resample_channel(left, ratio);
  out.right = resample_channel(right, ratio);
  return out;
}

}  // namespace engine
