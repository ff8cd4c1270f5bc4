// The records of one transition render: how the fade is shaped (plain curve
// or DJ style, per-stem envelopes), the options of the render, and the
// rendered transition between two songs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/mixing/dj_style.h"

namespace engine::crossfade {

// Off renders the fade with the plain curve of CrossfadeConfig::curve; Dj
// renders the fade region in a DJ style.
struct EqMode {
  std::optional<djstyles::DjStyle> dj;  // nullopt is Off

  static EqMode off() { return {}; }
  static EqMode with(djstyles::DjStyle style) { return {style}; }
  bool operator==(const EqMode&) const = default;
};

// How one stem's part of a stem-aware transition is shaped.
struct StemEnvelope {
  double delay_frac = 0.0;  // shift of the stem's exit and entry, as a fraction of the fade length; negative is earlier
  double duration_scale = 0.0;  // factor on the fade length for this stem
  double gain = 1.0;            // linear gain on this stem's samples of both songs
  double pan = 0.0;             // balance, −1 left … +1 right, 0 centre

  bool operator==(const StemEnvelope&) const = default;
};

// One envelope per stem.
struct StemEnvelopes {
  StemEnvelope drums;
  StemEnvelope bass;
  StemEnvelope vocals;
  StemEnvelope other;

  bool operator==(const StemEnvelopes&) const = default;
};

// The envelope set used when a profile carries none: drums leave late and
// short, bass swaps quickly, vocals leave early, the rest follows the fade.
inline constexpr StemEnvelopes kDefaultStemEnvelopes{
    .drums = {.delay_frac = 0.25, .duration_scale = 0.75, .gain = 1.0, .pan = 0.0},
    .bass = {.delay_frac = 0.0, .duration_scale = 0.4, .gain = 1.0, .pan = 0.0},
    .vocals = {.delay_frac = -0.25, .duration_scale = 0.5, .gain = 1.0, .pan = 0.0},
    .other = {.delay_frac = 0.0, .duration_scale = 1.0, .gain = 1.0, .pan = 0.0},
};

// Fade curves of CrossfadeConfig::curve; any other value renders as SCurve.
inline constexpr std::uint8_t kCurveLinear = 0;
inline constexpr std::uint8_t kCurveEqualPower = 1;
inline constexpr std::uint8_t kCurveSCurve = 2;

// The options of one transition render.  The caller fills every field; the
// zero start of the plain fields is no meaningful default.
struct CrossfadeConfig {
  std::optional<double> bpm_a;                 // song A's tempo (BPM): snaps the exit, tempo of the DJ styles
  std::optional<double> bpm_b;                 // song B's tempo (BPM): snaps the entry
  std::optional<double> max_lead_secs;         // most seconds of A before the fade and of B after it; none = no limit
  std::optional<double> preferred_exit_time;   // requested exit in A, seconds
  std::optional<double> preferred_entry_time;  // requested entry in B, seconds
  double fade_secs = 0.0;                      // requested fade length, seconds (rendered within 2 … 30)
  bool beat_snap = false;                      // snap exit and entry to the nearest beat (the finder: on each song's
                                               // grid; the renderers, which know only tempos: from time 0)
  bool phrase_anchor = false;                  // the finder may move the fade start to a phrase boundary
  bool stem_aware = false;                     // render from separated stems when both songs have them
  std::uint8_t curve = kCurveLinear;           // fade curve when eq is Off
  EqMode eq;                                   // Off or the DJ style of the fade
};

// Factors on each song's samples that a renderer applies as it reads them,
// so that a song brought to a loudness needs no gained copy first: the
// render is the one of copies of both songs times their factors (with
// zeros past each song's end).  1 leaves a song as it is.
struct SongGains {
  float a = 1.0f;
  float b = 1.0f;
};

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
