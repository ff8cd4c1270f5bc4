// Clip boundary clean-up: the edges of a clip cut out of a song (a word, a
// phrase) move to nearby zero crossings, what lies outside them is silenced
// and short sine-shaped fades (12 ms in, 16 ms out) sit inside them, so the
// clip does not click when it starts and stops.
//
// Thread rules: pure; runs on the caller's thread; allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::clip_extractor {

// The best cut point near target, a sample index.  The target is clamped to
// the last sample (c); the window runs from c − radius (from 0 when radius
// exceeds c) to c + radius (to the last sample at most).  Among the pairs of
// neighbours in the window that cross or touch zero (one ≤ 0 and the other
// ≥ 0), each offers its member nearer to zero (the first on a tie), and the
// offer nearest to c wins (the lowest index among equally near ones).
// Without any crossing the quietest sample of the window wins, c itself
// unless a sample is strictly quieter.  Empty samples give 0; a window of
// one sample gives c.
std::size_t find_zero_crossing_mono(std::span<const float> samples, std::size_t target, std::size_t radius);

// Cleans both edges of a one-channel clip at sample_rate (Hz), in place:
// the start moves to the best cut within its first 20 ms (nearest 10 ms),
// the end to the best cut within its last 20 ms (nearest 10 ms before the
// end), samples outside them become 0, and sine fades of 12 ms in and 16 ms
// out (each at most half the clip) are applied inside them.  Empty samples
// or a sample rate of 0 leave the clip untouched.
void clean_boundary_in_place(std::span<float> samples, std::uint32_t sample_rate);

}  // namespace engine::clip_extractor
