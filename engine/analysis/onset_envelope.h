// Spectral-flux onset envelopes: how much the spectrum of a mono signal
// rises from one short frame to the next, over the whole spectrum and in
// three bands (kicks and bass, the middle, cymbals).  The tempo, the beat
// grid and the downbeats are all measured on them.
//
// Thread rules: every function here is pure and runs on the caller's thread;
// each call makes its own FFT plan (construction takes the FFT planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::bpm {

// Samples per envelope frame, and samples between frame starts.
inline constexpr std::size_t kFrameSize = 2048;
inline constexpr std::size_t kHop = 512;

// Band edges of the band envelopes (Hz): kicks and bass below kLowBandHz,
// snares, claps and most instruments up to kHighBandHz, cymbals above.
inline constexpr double kLowBandHz = 150.0;
inline constexpr double kHighBandHz = 4000.0;

// The spectral-flux onset envelope, one f32 value per frame.  Frames of
// kFrameSize mono samples start every kHop samples while start + kFrameSize
// <= mono.size(); each is windowed by the symmetric Hann window, transformed
// unscaled, and its flux is the sum over bins 0 … 1024 of the positive
// increases of hypot magnitudes over the frame before (the first frame: the
// sum of its magnitudes).  Empty for fewer than kFrameSize samples.
std::vector<float> onset_envelope(std::span<const float> mono);

// The envelope of onset_envelope and the same flux split by frequency: bins
// below kLowBandHz, up to kHighBandHz, and above (all four the same length).
// A plain copyable value.
struct OnsetBands {
  std::vector<float> full;
  std::vector<float> low;
  std::vector<float> mid;
  std::vector<float> high;
};

// All four envelopes of mono (samples at sample_rate Hz) in one pass; full
// equals onset_envelope(mono) exactly.
OnsetBands onset_bands(std::span<const float> mono, std::uint32_t sample_rate);

}  // namespace engine::bpm
