// Spectral-flux onset envelopes.  Frames of kFrameSize samples every kHop
// samples are Hann-windowed and transformed; a frame's flux is the sum of
// the rises of its bin magnitudes over the frame before, over the whole
// spectrum and within the bands below kLowBandHz, up to kHighBandHz and
// above.
#include "engine/analysis/onset_envelope.h"

#include <algorithm>
#include <cmath>

#include "platform/spectral.h"

namespace engine::bpm {
namespace {

// The first bin of the mid and of the high band, for a rate in Hz; both
// kFrameSize / 2 + 1 (no bands) for a rate of 0.
struct BandEdges {
  std::size_t mid;
  std::size_t high;
};

BandEdges band_edges(std::uint32_t sample_rate, std::size_t bins) {
  if (sample_rate == 0) return {bins, bins};
  const double bin_hz = static_cast<double>(sample_rate) / static_cast<double>(kFrameSize);
  const auto edge = [&](double hz) { return std::min(bins, static_cast<std::size_t>(std::ceil(hz / bin_hz))); };
  return {edge(kLowBandHz), edge(kHighBandHz)};
}

// Runs the frames of mono, calling add(frame flux, low, mid, high) for each.
template <typename Add>
void for_each_frame(std::span<const float> mono, std::uint32_t sample_rate, Add&& add) {
  if (mono.size() < kFrameSize) return;
  platform::SpectralFrame frame(kFrameSize);
  std::vector<float> previous(frame.bins(), 0.0f);
  const BandEdges edges = band_edges(sample_rate, frame.bins());
  for (std::size_t start = 0; start + kFrameSize <= mono.size(); start += kHop) {
    const auto bins = frame.spectrum(mono.subspan(start, kFrameSize));
    // One running sum in bin order, as the whole-spectrum flux is defined;
    // the band fluxes are read off it at the band edges.
    double flux = 0.0;
    double below_mid = 0.0;
    double below_high = 0.0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
      if (k == edges.mid) below_mid = flux;
      if (k == edges.high) below_high = flux;
      // hypot of two floats, as the C library computes it (exactly, in
      // double), without its per-call cost on a million bins a minute.
      const double re = bins[k].real();
      const double im = bins[k].imag();
      const auto magnitude = static_cast<float>(std::sqrt(re * re + im * im));
      // The positive part written without a branch: increases and
      // decreases alternate at random in noise, which defeats branch
      // prediction.  Exact: d + |d| is 2d or 0.
      const float increase = magnitude - previous[k];
      flux += 0.5f * (increase + std::abs(increase));
      previous[k] = magnitude;
    }
    if (edges.mid >= bins.size()) below_mid = flux;
    if (edges.high >= bins.size()) below_high = flux;
    add(flux, below_mid, below_high - below_mid, flux - below_high);
  }
}

}  // namespace

std::vector<float> onset_envelope(std::span<const float> mono) {
  std::vector<float> envelope;
  if (mono.size() >= kFrameSize) envelope.reserve((mono.size() - kFrameSize) / kHop + 1);
  for_each_frame(mono, 0, [&](double full, double, double, double) { envelope.push_back(static_cast<float>(full)); });
  return envelope;
}

OnsetBands onset_bands(std::span<const float> mono, std::uint32_t sample_rate) {
  OnsetBands b;
  const std::size_t frames = mono.size() >= kFrameSize ? (mono.size() - kFrameSize) / kHop + 1 : 0;
  for (auto* v : {&b.full, &b.low, &b.mid, &b.high}) v->reserve(frames);
  for_each_frame(mono, sample_rate, [&](double full, double low, double mid, double high) {
    b.full.push_back(static_cast<float>(full));
    b.low.push_back(static_cast<float>(low));
    b.mid.push_back(static_cast<float>(mid));
    b.high.push_back(static_cast<float>(high));
  });
  return b;
}

}  // namespace engine::bpm
