// The rendered transition between two songs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::crossfade {

// One rendered transition: song A's lead-in, the fade, song B's tail.  Owned
// by whoever receives it; a plain movable value.  left and right have the
// same length (the transition's frame count); fade_start + fade_len never
// exceeds it; the duration in seconds is left.size() ÷ sample_rate.
struct CrossfadeResult {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<float> mono;        // (left + right) ÷ 2 per frame, as long as the shorter channel
  std::size_t fade_start = 0;     // frames before the fade begins (A's lead-in)
  std::size_t fade_len = 0;       // frames of the fade
  double exit_time = 0.0;         // exit point in song A, seconds, after beat snapping
  double entry_time = 0.0;        // entry point in song B, seconds, after beat snapping
  std::uint32_t sample_rate = 0;  // Hz
};

}  // namespace engine::crossfade
