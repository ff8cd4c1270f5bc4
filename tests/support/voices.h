// The instruments of the generated songs: each voice adds one sound, starting
// at a time in seconds, into both channels of a Stereo.  Noise voices draw
// their noise from the caller's generator, so a song is deterministic for
// its seed.  Peak levels are for a level of 1.0 before the song's gain.
#pragma once

#include <random>

#include "tests/support/songs.h"

namespace testsupport::voices {

// A kick drum: a sine falling from 140 to 50 Hz over a 0.25 s decay, peak
// 0.9 × level.
void kick(Stereo& s, double t, double level = 1.0);

// A chiptune "kick": 40 ms of white noise falling fast from its start, with
// a square blip at 880 Hz falling to 220 Hz and no low body; peak about
// 0.8 × level.
void noise_kick(Stereo& s, double t, std::mt19937& rng, double level = 1.0);

// A snare: 0.18 s of white noise with a 190 Hz body, peak about 0.5 × level.
void snare(Stereo& s, double t, std::mt19937& rng, double level = 1.0);

// A closed hi-hat: 50 ms of differenced (bright) noise, peak about
// 0.24 × level, a little louder on the right.
void closed_hat(Stereo& s, double t, std::mt19937& rng, double level = 1.0);

// An open hi-hat: as the closed one with a 0.3 s ring.
void open_hat(Stereo& s, double t, std::mt19937& rng, double level = 1.0);

// A hand clap: three 10 ms bursts of noise band-limited around 1.5 kHz and
// a 0.15 s tail, peak about 0.5 × level.
void clap(Stereo& s, double t, std::mt19937& rng, double level = 1.0);

// A bass note of `length` seconds at freq (Hz): a 5 ms attack, a slow decay
// and a second harmonic, peak about 0.45 × level.
void bass(Stereo& s, double t, double length, double freq, double level = 1.0);

// An 808-style sub bass of `length` seconds: a sine at freq (Hz) that drops
// from an octave above in its first 20 ms, peak 0.7 × level.
void sub(Stereo& s, double t, double length, double freq, double level = 1.0);

// A chord held for `length` seconds: the MIDI notes with their octave,
// 50 ms fades at both ends, 0.08 × level per note.
void chord(Stereo& s, double t, double length, const std::vector<int>& midi_notes, double level = 1.0);

double midi_freq(double note);

}  // namespace testsupport::voices
