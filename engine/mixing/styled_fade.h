// Styled fades: the fade region of a transition rendered the way a DJ plays it
// on a three-band mixer.  Each song's fade slice is split at 200 Hz and
// 4000 Hz (split_bands) and every band gets its own gain curve over the
// fade; ScratchCut, PowerDown and Backspin first rework the audio itself
// (dj_rework.h).  Every cut a style makes, a gain step, a splice or a swap,
// is a crossfade of a few milliseconds, so none clicks.
//
// Thread rules: pure and stateless; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/mixing/crossfade.h"
#include "engine/mixing/dj_style.h"
#include "engine/mixing/sample_buffer.h"

namespace engine::djstyles {

// The six band gains of a style at one point of the fade.
struct BandGains {
  double a_low = 0, a_mid = 0, a_high = 0;
  double b_low = 0, b_mid = 0, b_high = 0;
};

// The gains of style's table at progress x = i ÷ n (0 ≤ x < 1) of output
// sample i, at sample_rate Hz (EchoOut's tremolo runs on the sample index
// at a fixed 0.375 s period), steps and all: Drop steps at 0.7 and 0.75,
// EchoOut just past 0.15, BeatMash at 0.5, ScratchCut at 0.3 and 0.7.  At
// x = 0 A is whole and B silent in every style but EchoOut, whose A low
// starts at 0.8.
BandGains band_gains(DjStyle style, double x, std::size_t i, double sample_rate);

using mixing::StereoBuffer;

// Renders the fade region: A's and B's left and right fade samples (n each,
// n = a_left.size(); a shorter input counts as zero-padded), A's tempo in
// BPM (only ScratchCut uses it; absent, non-positive or not finite means
// 0.5 s beats) and the sample rate.  Per channel the output is the sum, in
// 32-bit floats, of the six gained bands in the order A low, mid, high, B
// low, mid, high.  Each step of the gain table is spread over an edit
// crossfade (kEditRampSecs, dj_rework.h) that starts at the step, so no
// edit clicks; so is the step from A whole and B silent, as the lead-in
// plays them, to a table that starts elsewhere (EchoOut).  An empty a_left gives two empty vectors.  Cannot fail.
StereoBuffer apply_dj_style(DjStyle style, std::span<const float> a_left, std::span<const float> a_right,
                            std::span<const float> b_left, std::span<const float> b_right, std::optional<double> bpm_a,
                            std::uint32_t sample_rate);

// As apply_dj_style, into the caller's out_left and out_right (each at
// least a_left.size() samples), for renderers that build the whole
// transition in one buffer, with A's and B's samples multiplied by their
// factors of gains as they are read (crossfade::SongGains).
void apply_dj_style_into(DjStyle style, std::span<const float> a_left, std::span<const float> a_right,
                         std::span<const float> b_left, std::span<const float> b_right, std::optional<double> bpm_a,
                         std::uint32_t sample_rate, std::span<float> out_left, std::span<float> out_right,
                         crossfade::SongGains gains = {});

}  // namespace engine::djstyles
