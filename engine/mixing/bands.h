// Sample tools of the fade renderers: a zero-padded slice and a three-band
// zero-phase Linkwitz–Riley crossover.
//
// Thread rules: pure; run on the caller's thread; allocate only their
// outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::crossfade {

// Exactly len samples: samples[start …] as far as the input reaches, then
// zeros.  A start at or past the end gives only zeros.
std::vector<float> safe_slice(std::span<const float> samples, std::size_t start, std::size_t len);

// The three bands of a signal; each as long as the input.
struct Bands {
  std::vector<float> low;
  std::vector<float> mid;
  std::vector<float> high;
};

// Crossover frequencies (Hz) of split_bands at rates where both lie well
// below the Nyquist frequency.
inline constexpr double kLowCrossoverHz = 200.0;
inline constexpr double kHighCrossoverHz = 4000.0;
// Neither crossover goes above this fraction of the sample rate (0.9 of the
// Nyquist frequency): at or above Nyquist the filters would be unstable and
// fill the bands with infinities.
inline constexpr double kMaxCrossoverFraction = 0.45;

// Splits samples (at sample_rate Hz) into low (fourth-order Linkwitz–Riley
// low-pass at 200 Hz: two Butterworth sections, Q = 1/√2, audio-EQ
// cookbook coefficients), high (the same high-pass at 4000 Hz) and mid =
// input − low − high, so the bands sum back to the input within 32-bit
// float rounding.  The second section of each filter runs backward in time,
// which cancels the phase shift of the first: a sine well inside one band
// stays in that band.  Sections run in direct form I with 64-bit state from
// zero.  Each crossover is capped at kMaxCrossoverFraction × sample_rate.
// An empty input gives three empty bands; a sample rate of 0 puts
// everything in mid.
Bands split_bands(std::span<const float> samples, std::uint32_t sample_rate);

// As split_bands, into buffers of the caller's, each at least as long as
// samples.  mid may be samples itself, whose mid band then replaces it;
// low and high lie apart from samples and from each other.
void split_bands_into(std::span<const float> samples, std::uint32_t sample_rate, std::span<float> low,
                      std::span<float> mid, std::span<float> high);

}  // namespace engine::crossfade
