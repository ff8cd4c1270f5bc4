// Held notes under dense onsets, and a tuner's reading of them: the
// material on which a time stretch shows whether it keeps the pitch of
// what is held while it keeps the beats.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/songs.h"

namespace testsupport {

// seconds of held sines at the given frequencies (Hz, 0.2 each) under a
// click on every sixteenth note at bpm (2 ms noise bursts peaking near
// 0.6, the first 50 ms in).  Deterministic.
std::vector<float> partials_under_clicks(std::span<const double> freqs, double bpm, std::uint32_t sample_rate,
                                         double seconds);

// A held chord of sines at the given frequencies (Hz, 0.15 each, the same
// in both channels) under a full techno drum loop at bpm (kick on every
// beat, closed hats on the sixteenths, open hats, claps), no bass.
Stereo chord_under_drums(std::span<const double> freqs, double bpm, std::uint32_t sample_rate, double seconds);

// seconds of a held sine pad at pad_hz (0.1) under a tonal note struck on
// every beat at bpm from 0.25 s on, with no drums: six harmonics (falling
// as 1 ÷ n, 0.3 in all at the start) of the pitches of note_hz in turn,
// each starting within a sample and decaying by 20 dB over 0.4 s, so it
// is still sounding when the next one starts.  The attack of every beat is
// the start of a note, which lasts long enough to count as held.
std::vector<float> notes_struck_on_beats(double pad_hz, std::span<const double> note_hz, double bpm,
                                         std::uint32_t sample_rate, double seconds);

// For each of the frequencies near_hz, the frequency (Hz) of the strongest
// peak within ±60 cents of it in the spectrum of all of x under one Hann
// window (zero-padded to a power of two), read between bins by a parabola
// through the log magnitudes: what a tuner shows for a note held through x.
std::vector<double> peaks_hz(std::span<const float> x, std::uint32_t sample_rate, std::span<const double> near_hz);

// 1200 × log2(hz ÷ reference_hz).
double cents(double hz, double reference_hz);

}  // namespace testsupport
