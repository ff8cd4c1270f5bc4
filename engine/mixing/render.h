// The crossfade renderer: two stereo songs, an exit point in song A and an
// entry point in song B become one stereo transition: a stretch of A before
// the fade (the lead-in), the fade, and a stretch of B after it (the tail).
// The fade is a plain two-gain curve (linear, equal-power, s-curve) or a DJ
// style on band-split copies of the fade region.  Nothing is normalised or
// limited here; loudness matching happens before the call.
//
// Thread rules: pure; runs on the caller's thread; keeps no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/mixing/crossfade.h"

namespace engine::crossfade {

// The fade is never shorter than 2 s nor longer than 30 s.
inline constexpr double kMinFadeSecs = 2.0;
inline constexpr double kMaxFadeSecs = 30.0;

// The two gains of a plain fade, x of the way through it (0 ≤ x < 1), in
// 64-bit floats: (1 − x, x) for kCurveLinear, (cos, sin)(x·π/2) for
// kCurveEqualPower, (1 − s, s) with s = x²(3 − 2x) for any other curve.
// Pure.
struct FadeGains {
  double out;  // of the song faded out
  double in;   // of the song faded in
};
FadeGains fade_gains(std::uint8_t curve, double x);

// secs moved to the nearest whole beat (60 ÷ bpm) counted from 0 s, halves
// away from zero; as it is for an absent or non-positive tempo.  Pure.
double snap_to_beat(double secs, std::optional<double> bpm);

// Renders the transition of A (a_left, a_right) into B (b_left, b_right),
// both at sample_rate Hz, leaving A at exit_secs and entering B at
// entry_secs:
// - with config.beat_snap, each time moves to the nearest multiple of its
//   song's beat counted from 0 s (60 ÷ bpm_a, 60 ÷ bpm_b; an absent or
//   non-positive tempo leaves the time as given); the result reports the
//   snapped times;
// - the lead-in is at most max_lead_secs of A before the exit, the fade
//   config.fade_secs clamped to 2 … 30 s and cut short where A or B runs out
//   (0 when either point lies at or past its song's end), the tail at most
//   max_lead_secs of B after the fade;
// - eq Off mixes with gains (1 − x, x) for curve 0, (cos, sin)(x·π/2) for
//   curve 1, smoothstep otherwise; eq Dj renders the fade with that style.
// - each song's samples are multiplied by its factor of gains as they are
//   read, and the render is the one of the songs so gained.
// Times become sample positions by truncation, negative and NaN giving 0.
// Each song's length is its left channel's; a shorter right channel reads
// as zeros past its end, so left and right always come out equally long.
CrossfadeResult crossfade_stereo(std::span<const float> a_left, std::span<const float> a_right,
                                 std::span<const float> b_left, std::span<const float> b_right, double exit_secs,
                                 double entry_secs, const CrossfadeConfig& config, std::uint32_t sample_rate,
                                 SongGains gains = {});

}  // namespace engine::crossfade
