// Tempo detection: a spectral-flux onset envelope, its autocorrelation over
// the lags of 60 to 200 BPM, a sub-frame refinement of the winning lag, and
// a check of the double and the half tempo biased towards the dance range.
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

// The spectral-flux onset envelope, one f32 value per frame.  Frames of
// kFrameSize mono samples start every kHop samples while start + kFrameSize
// <= mono.size(); each is windowed by the symmetric Hann window, transformed
// unscaled, and its flux is the sum over bins 0 … 1024 of the positive
// increases of hypot magnitudes over the frame before (the first frame: the
// sum of its magnitudes).  Empty for fewer than kFrameSize samples.
std::vector<float> onset_envelope(std::span<const float> mono);

struct TempoEstimate {
  double bpm = 120.0;        // beats per minute, positive
  double confidence = 0.0;   // 0 … 1
};

// The tempo of a mono mix at sample_rate (Hz): the envelope lag of 60 to
// 200 BPM with the strongest autocorrelation, refined to a fraction of a
// frame, or its double or half when those score better with the bias
// towards 85 … 175 BPM; the confidence is the autocorrelation at the chosen
// tempo's nearest whole lag, clamped to 0 … 1.  Never fails: too short
// (fewer than 2048 + 3 × 512 samples), flat, silent or non-finite input, or
// a rate too low for two lags in the range, gives 120 BPM, confidence 0.
TempoEstimate detect_bpm(std::span<const float> mono, std::uint32_t sample_rate);

// As detect_bpm, from an envelope already made by onset_envelope of audio at
// sample_rate (Hz); for callers that need the envelope themselves.
TempoEstimate tempo_from_envelope(std::span<const float> envelope, std::uint32_t sample_rate);

}  // namespace engine::bpm
