// The onsets a time stretch keeps in place: every attack of a song, found
// by spectral flux, the loud kick and the soft pluck under a pad alike.
// Frames of about 12 ms (a power of two of samples) every quarter frame;
// a frame's flux is the summed rise of its log-compressed bin magnitudes
// (of the channels' mean) over the frame before, so that an attack counts
// by how much it changes the spectrum, not by how loud it is beside the
// rest of the mix.  A frame is an onset where its flux is the largest within
// ±20 ms and above 1.5 × the mean flux of the 0.2 s around it (steady
// pads, reverb and a swelling side-chain change the spectrum little from
// frame to frame; a hit changes it at once).  Every decision looks only at
// frames within 0.1 s, so the onsets of part of a song are those of the
// whole song there.
//
// Thread rules: pure; runs on the caller's thread; makes one FFT plan
// (construction takes the FFT planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::time_stretch {

struct Onset {
  std::size_t at = 0;     // input sample of the attack, within a quarter flux frame
  float strength = 0.0f;  // the flux above its threshold, in the flux's own units
};

// The onsets at samples [from, to) of the channels (at sample_rate Hz,
// counted as long as the shortest), in order; the same as those of the
// whole channels that lie there.  Empty for an empty range or too low a rate.
std::vector<Onset> find_onsets(std::span<const std::span<const float>> channels, std::uint32_t sample_rate,
                               std::size_t from, std::size_t to);

}  // namespace engine::time_stretch
