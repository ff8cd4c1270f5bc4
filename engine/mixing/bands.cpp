#include "engine/mixing/bands.h"

#include <algorithm>
#include <numbers>

#include "engine/mixing/sample_buffer.h"
#include "platform/biquad.h"

namespace engine::crossfade {
namespace {

constexpr double kButterworthQ = std::numbers::sqrt2 / 2.0;

}  // namespace

std::vector<float> safe_slice(std::span<const float> samples, std::size_t start, std::size_t len) {
  std::vector<float> out(len, 0.0f);
  if (start < samples.size()) {
    const std::size_t n = std::min(len, samples.size() - start);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), n, out.begin());
  }
  return out;
}

void split_bands_into(std::span<const float> samples, std::uint32_t sample_rate, std::span<float> low,
                      std::span<float> mid, std::span<float> high) {
  const std::size_t n = samples.size();
  if (sample_rate == 0) {
    if (mid.data() != samples.data()) std::copy(samples.begin(), samples.end(), mid.begin());
    std::fill_n(low.begin(), n, 0.0f);
    std::fill_n(high.begin(), n, 0.0f);
    return;
  }
  const double rate = sample_rate;
  const double cap = kMaxCrossoverFraction * rate;
  const platform::Biquad lp = platform::Biquad::low_pass(std::min(kLowCrossoverHz, cap), rate, kButterworthQ);
  const platform::Biquad hp = platform::Biquad::high_pass(std::min(kHighCrossoverHz, cap), rate, kButterworthQ);
  // The first section of each cascade runs forward in time, the second
  // backward over its output, so each band has the fourth-order magnitude
  // (−6 dB at its crossover) and no phase shift.  Run causally, both
  // sections would turn the phase by up to 180° at the crossover, and mid =
  // input − low − high would hold more of a 100 Hz bass line than low does.
  platform::Biquad lp1 = lp, hp1 = hp;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    low[i] = static_cast<float>(lp1(x));
    high[i] = static_cast<float>(hp1(x));
  }
  platform::Biquad lp2 = lp, hp2 = hp;
  for (std::size_t i = n; i-- > 0;) {
    const double l = lp2(low[i]);
    const double h = hp2(high[i]);
    low[i] = static_cast<float>(l);
    high[i] = static_cast<float>(h);
    mid[i] = static_cast<float>(samples[i] - l - h);
  }
}

Bands split_bands(std::span<const float> samples, std::uint32_t sample_rate) {
  const std::size_t n = samples.size();
  Bands bands{mixing::sample_buffer(n), mixing::sample_buffer(n), mixing::sample_buffer(n)};
  split_bands_into(samples, sample_rate, bands.low, bands.mid, bands.high);
  return bands;
}

}  // namespace engine::crossfade
