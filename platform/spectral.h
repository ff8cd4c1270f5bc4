// Spectral frames of the analysis: a frame of N samples times the symmetric
// Hann window 0.5 × (1 − cos(2π·i ÷ (N − 1))) computed in f32, an unscaled
// forward transform of N points, and magnitudes hypot(re, im) of bins 0 … N/2.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "platform/fft.h"

namespace platform {

// The symmetric Hann window of n points in f32 (n == 1 gives {0}).
std::vector<float> hann_window(std::size_t n);

// One reusable frame transformer of a fixed size.  Not for concurrent use:
// each thread makes its own (construction takes the FFT planner lock).
class SpectralFrame {
 public:
  explicit SpectralFrame(std::size_t n);

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }

  // Windows frame (its first n samples; missing samples count as zero) and
  // writes the magnitudes of bins 0 … n/2 to out (at least bins() values).
  void magnitudes(std::span<const float> frame, std::span<float> out);

  // As magnitudes(), but returns the complex bins of the windowed frame.
  std::span<const std::complex<float>> spectrum(std::span<const float> frame);

  const std::vector<float>& window() const { return window_; }

 private:
  std::size_t n_;
  std::vector<float> window_;
  RealFft<float> fft_;
};

}  // namespace platform
