// Where a song is sung, and where a sung word really starts.
//
// Vocal segments: the song is cut into 250 ms frames without overlap; each
// frame's vocal share is its energy between 300 Hz and 3,400 Hz over its
// whole energy (periodic Hann window, 64-bit FFT zero-padded to a power of
// two).  A frame is vocal when its share is above 5 % of the song's
// largest share and its level in that band is within 25 dB of the song's
// loud frames (its loudest tenth) and above -50 dBFS; vocal frames at most
// one frame apart merge into one span.
//
// Acoustic onset: 20 ms RMS frames every 10 ms from 50 ms before a time to
// 450 ms after it; the onset is the first frame, from the quietest one on,
// that reaches both 35 % of the loudest frame and 2.5 times the quietest.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine::vocals {

// One stretch of likely sung voice.  A plain value.
struct VocalSpan {
  double start = 0.0;   // seconds, a multiple of 0.25
  double end = 0.0;     // seconds, a multiple of 0.25
  double energy = 0.0;  // 0 … 1: the highest vocal share of its frames over the song's highest
};

// The vocal spans of mono samples at sample_rate (Hz), in time order.
// Empty for no samples, a rate of 0, less than one 250 ms frame, audio
// without energy (all zero) or no louder than -50 dBFS in the sung band.  A
// shorter tail than one frame is ignored.
std::vector<VocalSpan> detect_vocal_segments(std::span<const float> mono, std::uint32_t sample_rate);

// The start, in seconds, of the acoustic onset near time t (seconds) in mono
// samples at sample_rate, or nothing: for no samples or a rate below 100 Hz,
// a search window of fewer than four frames, a window quieter than an RMS
// of 1e-4, or when no frame reaches the threshold (steady sound).
std::optional<double> snap_to_acoustic_onset(std::span<const float> mono, std::uint32_t sample_rate, double t);

}  // namespace engine::vocals
