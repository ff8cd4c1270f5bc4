// Where a song's beats fall within the beat period, from the onsets of every
// band at once.  The beat is where the music's strong hits agree: the kick
// and the snare or clap reach from the low band into the highs, and chords
// and bass notes start on the beat, while off-beat hats, basses and stabs
// each rise in a band or two of their own.  So the onsets of four bands
// (below 150 Hz, 150–1000 Hz, 1–4 kHz and the highs), each folded onto one
// beat period at about a millisecond and scaled to its own mean, are
// multiplied together, and the phase where the product is largest is the
// beat: a phase where one band alone is loud scores low.
//
// Thread rules: pure; runs on the caller's thread; allocates only its
// working buffers.
#pragma once

#include <cstdint>
#include <span>

namespace engine::beat_grid {

// The phase in seconds, 0 ≤ phase < period, of beats period seconds apart
// in mono (samples at sample_rate Hz): the phase at which the folded onsets
// of the four bands agree most, placed on the onsets' attack to within a
// few milliseconds.  0 for silence, a zero rate, a period that is not
// positive, or audio shorter than a few milliseconds.
double band_phase(std::span<const float> mono, std::uint32_t sample_rate, double period);

}  // namespace engine::beat_grid
