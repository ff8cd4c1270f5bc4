// The level of a stretch held to its source's, short stretch by short
// stretch.  The held part (phase vocoder) and the struck part (overlap-add)
// are laid with different phases, so what the split shared between them,
// and the noise that overlapping frames lay out of phase with themselves,
// add in power instead of in amplitude: up to a few dB lower where the
// music is noisy or dense.  In blocks of 20 ms, the mean square of the
// output over the 0.22 s around each block (all channels) is set beside
// that of the source over the same music (the block's input place, output
// time × ratio) and the output scaled by the root of their ratio, the gain
// kept within ±3 dB and interpolated linearly from block middle to block
// middle, so the level follows the source without a step.  Attacks keep
// their shape: the gain moves over a fifth of a second.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::time_stretch {

// Output samples beyond the ones scaled that the gains of those read: a
// caller that scales output [from, to) holds [from − reach, to + reach)
// where the output has them.
std::size_t level_reach(std::uint32_t sample_rate);

// Scales output samples [from, to) of out (out[c][i] is output sample
// origin + i; out covers [origin, origin + out[c].size())) to the level of
// the source (len samples of every channel) that they play speed_ratio
// times as fast.  Every sample's gain depends only on the output and the
// source within level_reach of it, so a part scales as the whole does.
void match_level(std::span<const std::span<const float>> source, std::size_t len, std::uint32_t sample_rate,
                 double speed_ratio, std::size_t origin, std::size_t from, std::size_t to,
                 std::vector<std::vector<float>>& out);

}  // namespace engine::time_stretch
