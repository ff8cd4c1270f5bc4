// Decoded audio: the whole file as 32-bit float samples, kept three ways at
// the file's own sample rate.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// A plain value.  After decoding, mono, left and right have the same length
// (the frame count, at least 1); samples are in the nominal range −1 … 1 and
// are neither clamped nor normalised.  The analysis shares one instance
// read-only behind a shared_ptr<const AudioData>.
struct AudioData {
  std::vector<float> mono;        // per frame: sum of the frame's samples ÷ channels
  std::vector<float> left;        // per frame: the first sample
  std::vector<float> right;       // per frame: the second sample (the first again for one channel)
  std::uint32_t sample_rate = 0;  // Hz
  std::uint32_t channels = 0;     // channel count of the source track

  std::size_t frames() const { return mono.size(); }
  // mono length ÷ sample_rate, in seconds; 0 for a zero rate.
  double duration_secs() const;

  // A copy at target_rate (Hz) by linear interpolation, without low-pass
  // filtering; past the last input sample the output holds the last value.
  // Pure; cannot fail.
  AudioData resample(std::uint32_t target_rate) const;
};

using SharedAudio = std::shared_ptr<const AudioData>;

}  // namespace engine
