// The audio rework of three DJ styles, done on the fade slices before the
// band gains: ScratchCut chops A and B against each other beat by beat,
// PowerDown slows A to a stop and spins B up, Backspin plays the two seconds
// before the cut backwards.  Region bounds are n × a fraction, truncated; a
// region that starts at or after its end is left alone.  Reads at a moving
// position interpolate linearly within a copy of the region taken before
// it changes.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/mixing/dj_style.h"

namespace engine::djstyles {

// One song's fade slice, both channels n samples long; a view of the
// caller's buffers.
struct FadeSlice {
  std::span<float> left;
  std::span<float> right;
};

// Reworks a and b in place for ScratchCut, PowerDown and Backspin (n is
// a.left.size()); the other styles leave them unchanged.  Where ScratchCut
// starts and ends, where its songs trade roles, and where Backspin's
// reversed audio begins and ends, the change is an edit crossfade inside
// the reworked region, as is the end of PowerDown's spin-up, where B
// returns from three times its speed to its own.
void rework_audio(DjStyle style, FadeSlice& a, FadeSlice& b, std::optional<double> bpm_a, std::uint32_t sample_rate);

// Every cut a style makes (a gain that steps, reworked audio spliced in,
// the songs trading places) is spread over a smoothstep crossfade this
// long: short enough to keep the cut where it is, long enough not to click.
inline constexpr double kEditRampSecs = 0.005;

// The crossfade's length at sample_rate, in samples (kEditRampSecs,
// truncated), at most room; 0 when either comes out 0.
std::size_t edit_ramp_len(std::uint32_t sample_rate, std::size_t room);

// The weight of the incoming side at sample k (0 … len − 1) of an edit
// crossfade of len samples: a smoothstep that rises from just above 0 to
// just below 1, so neither side's own first or last sample is repeated.
double edit_weight(std::size_t k, std::size_t len);

// ScratchCut's chunk: one beat of A, (60 ÷ bpm_a) × sample_rate samples
// truncated, or 0.5 s when bpm_a is absent, non-positive or not finite; 1
// when that comes out below 2.
std::size_t scratch_chunk_len(std::optional<double> bpm_a, std::uint32_t sample_rate);

}  // namespace engine::djstyles
