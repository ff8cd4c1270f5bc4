#include "engine/mixing/bands.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/mixing/sample_buffer.h"

namespace engine::crossfade {
namespace {

// Audio-EQ cookbook biquad coefficients, normalised by a0.
struct Biquad {
  double b0, b1, b2, a1, a2;
};

constexpr double kButterworthQ = std::numbers::sqrt2 / 2.0;

Biquad lowpass(double freq, double rate) {
  const double w = 2.0 * std::numbers::pi * freq / rate;
  const double alpha = std::sin(w) / (2.0 * kButterworthQ);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

Biquad highpass(double freq, double rate) {
  const double w = 2.0 * std::numbers::pi * freq / rate;
  const double alpha = std::sin(w) / (2.0 * kButterworthQ);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// Direct form I memory of one section.
struct Section {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  double run(const Biquad& f, double x) {
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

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
  const Biquad lp = lowpass(std::min(kLowCrossoverHz, cap), rate);
  const Biquad hp = highpass(std::min(kHighCrossoverHz, cap), rate);
  // The first section of each cascade runs forward in time, the second
  // backward over its output, so each band has the fourth-order magnitude
  // (−6 dB at its crossover) and no phase shift.  Run causally, both
  // sections would turn the phase by up to 180° at the crossover, and mid =
  // input − low − high would hold more of a 100 Hz bass line than low does.
  Section lp1, hp1;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    low[i] = static_cast<float>(lp1.run(lp, x));
    high[i] = static_cast<float>(hp1.run(hp, x));
  }
  Section lp2, hp2;
  for (std::size_t i = n; i-- > 0;) {
    const double l = lp2.run(lp, low[i]);
    const double h = hp2.run(hp, high[i]);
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
