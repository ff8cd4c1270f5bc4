// Time stretching without a change of pitch: what is held and what strikes
// are stretched apart and summed (after J. Driedger, M. Müller and S. Ewert,
// "Improving time-scale modification of music signals using
// harmonic-percussive separation", IEEE Signal Processing Letters 21(1),
// 2014).  A median-filtering split of the spectrogram (stretch_split.h)
// gives the harmonic part, the percussive part is the rest; a note or a
// tonal drum that starts at an onset counts as struck at its start, so its
// attack is laid with the beats and not where the vocoder's phases put it.
//
// The harmonic part (pads, basses, chords, the body of sung notes) goes
// through a phase vocoder with identity phase locking (stretch_vocoder.h):
// every partial advances its phase by its own frequency, so a held note
// keeps its pitch at any ratio, under any density of hits.
//
// The percussive part goes through waveform-similarity overlap-add
// (WSOLA): 50 ms periodic-Hann frames are laid into the output every half
// frame ÷ ratio (at most three quarters of a frame, so frames always
// cross-fade).  The song's onsets are found first (spectral flux of short
// frames against its local mean, so that a kick or a pluck under a pad and
// reverb counts as well as a click in silence).  A frame whose output span
// holds an onset's stretched time is laid within a millisecond of the
// offset that puts the onset there, where it best continues the frame
// before (what rings on through a hit keeps its phase where it can), and
// every frame after it that holds the same onset with the same offset;
// every other frame belongs where its middle plays at
// its stretched time and, within ±15 ms of that place, is taken where it
// best continues, by plain cross-correlation (by FFT), what the previous
// frame laid under it (and, before an onset's frame, the head of that
// frame), the peak nearest that place among near-equal ones, never so far
// that an onset's attack comes into it.  The place is counted from the
// output position alone, so no frame's shift carries on to the next, the
// speed is exactly the one asked for, and hits keep time (a click within a
// few milliseconds of its stretched time between ratios 0.8 and 1.25, the
// kicks of a full mix within 3 ms between 0.92 and 1.08).  Its sum is
// divided by the summed windows.
//
// Laid whole by the onsets' offsets, as WSOLA alone would, a held note
// follows the frames' places instead of its own continuation and plays as
// if resampled (13.6 cents sharp at 1.0079) wherever hits are dense; laid
// whole by a vocoder, the hits would smear over its 85 ms frames.  The two
// parts are laid with different phases, so what they shared and the noise
// that overlapping frames lay out of phase add in power; the sum's level
// is held to the source's over every fifth of a second (stretch_level.h).
//
// Thread rules: pure; runs on the caller's thread; makes its own FFT plans
// (construction takes the FFT planner lock), one per transform size, reused
// for the whole call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "engine/mixing/sample_buffer.h"

namespace engine::time_stretch {

// One channel (samples at sample_rate Hz) played speed_ratio times as fast:
// above 1 faster and shorter, below 1 slower and longer; the result holds
// nearest(input length ÷ speed_ratio) samples, of which a tail shorter than
// one frame ÷ speed_ratio holds only the held part's fading end.  An
// empty input gives an empty result; a sample rate below 30 Hz (frames
// under 2 samples) or a ratio so large that the output hop rounds to 0
// returns the input unchanged; an input shorter than one frame gives
// silence of the output length.  For both channels of a song, use
// time_stretch_stereo.
// Fails with "speed_ratio must be positive" for a ratio that is not above 0
// (NaN included), then with "sample_rate must be positive" for a rate of 0.
std::expected<std::vector<float>, std::string> time_stretch(std::span<const float> samples, std::uint32_t sample_rate,
                                                            double speed_ratio);

using mixing::StereoBuffer;

// As time_stretch for two channels with one split, one phase turn and one
// alignment search over both (the spectra of their mean, the correlations
// of the two channels summed), so that every frame is taken from the same
// place in both and turned alike and the channels keep their phase
// relation; stretched one by one, each would pick its own offsets and
// phases and the stereo image would smear and the mono sum partly cancel.  The channels count as
// long as the shorter one; the same failures as time_stretch.
std::expected<StereoBuffer, std::string> time_stretch_stereo(std::span<const float> left, std::span<const float> right,
                                                             std::uint32_t sample_rate, double speed_ratio);

// Output samples [from, to) of time_stretch_stereo of the same input (cut
// to its length), made from the input under them alone: only the frames
// laid there, and those of the 5 s before, are searched and laid, the
// search and the vocoder's phases taken up at its first frame; the split
// and the onsets are found in the input under them alone, and are the whole
// song's there.  Each frame still lies within the search tolerance (±15 ms)
// of the place it belongs, every onset's frame within a millisecond of it, and every
// vocoder frame at the same place, so the part holds the whole stretch's
// music at the same places: sample for sample for a part that starts within
// 5 s of the song's start, else with every frame of both within the
// tolerance of the same place and every held partial at the same pitch (its
// phase may differ).  For a transition that reads seconds of a song this costs
// seconds instead of the song.  The same failures as time_stretch.
std::expected<StereoBuffer, std::string> time_stretch_stereo_part(std::span<const float> left,
                                                                  std::span<const float> right,
                                                                  std::uint32_t sample_rate, double speed_ratio,
                                                                  std::size_t from, std::size_t to);

}  // namespace engine::time_stretch
