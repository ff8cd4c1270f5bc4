#include "platform/spectral.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

std::vector<float> hann_window(std::size_t n) {
  std::vector<float> w(n, 0.0f);
  if (n < 2) return w;
  const float denom = static_cast<float>(n - 1);
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = 0.5f * (1.0f - std::cos(two_pi * static_cast<float>(i) / denom));
  }
  return w;
}

SpectralFrame::SpectralFrame(std::size_t n) : n_(n), window_(hann_window(n)), fft_(n, FftDirection::Forward) {}

std::span<const std::complex<float>> SpectralFrame::spectrum(std::span<const float> frame) {
  // The window goes straight into the transform's own aligned input.
  const std::size_t m = std::min(frame.size(), n_);
  float* __restrict in = fft_.reals().data();
  const float* __restrict src = frame.data();
  const float* __restrict w = window_.data();
  for (std::size_t i = 0; i < m; ++i) in[i] = src[i] * w[i];
  std::fill(in + m, in + n_, 0.0f);
  fft_.execute();
  return fft_.spectrum();
}

void SpectralFrame::magnitudes(std::span<const float> frame, std::span<float> out) {
  const auto bins = spectrum(frame);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    // For finite parts this is hypotf's own computation (the exact sum of
    // squares in double, its root rounded to f32) without a library call
    // per bin; infinities and NaNs keep hypotf's rules.
    const double re = bins[k].real();
    const double im = bins[k].imag();
    out[k] = std::isfinite(re) && std::isfinite(im) ? static_cast<float>(std::sqrt(re * re + im * im))
                                                    : std::hypot(bins[k].real(), bins[k].imag());
  }
}

}  // namespace platform
