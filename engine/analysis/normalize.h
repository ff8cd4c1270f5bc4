// Integrated loudness: mean squares of 17640-sample blocks every 4410
// samples (400 ms and 100 ms at 44.1 kHz), an absolute gate at a mean square
// of 1e-7 and a relative gate 10 dB below the mean of the blocks kept, then
// 10 × log10(mean) − 0.691.  No frequency weighting: the signal is measured
// as it is.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <span>

namespace engine::normalize {

// Block length and block step in samples, the same at every sample rate.
inline constexpr std::size_t kBlockSize = 17640;
inline constexpr std::size_t kBlockStep = 4410;
// The loudness of input too short for one block, or with every block gated.
inline constexpr double kSilentLoudness = -70.0;

struct Loudness {
  double loudness = kSilentLoudness;  // dB on the integrated-loudness scale
  float peak = 0.0f;                  // largest |sample|; 0.0 for no samples
};

// The largest |x| (NaNs ignored); 0.0 for no samples.
float peak_of(std::span<const float> x);

// The gated loudness and the peak of mono samples.  Never fails: fewer than
// kBlockSize samples, or every block at or below the absolute gate, gives a
// loudness of kSilentLoudness (the peak is still measured).
Loudness measure_loudness(std::span<const float> mono);

}  // namespace engine::normalize
