#include "platform/spectral.h"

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

SpectralFrame::SpectralFrame(std::size_t n)
    : n_(n), window_(hann_window(n)), windowed_(n), bins_(n / 2 + 1), fft_(n, FftDirection::Forward) {}

std::span<const std::complex<float>> SpectralFrame::spectrum(std::span<const float> frame) {
  const std::size_t m = std::min(frame.size(), n_);
  for (std::size_t i = 0; i < m; ++i) windowed_[i] = frame[i] * window_[i];
  for (std::size_t i = m; i < n_; ++i) windowed_[i] = 0.0f;
  fft_.forward(windowed_, bins_);
  return bins_;
}

void SpectralFrame::magnitudes(std::span<const float> frame, std::span<float> out) {
  spectrum(frame);
  for (std::size_t k = 0; k < bins_.size(); ++k) out[k] = std::hypot(bins_[k].real(), bins_[k].imag());
}

}  // namespace platform
