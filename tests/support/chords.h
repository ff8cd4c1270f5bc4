// Generated harmonic material for key tests: cadences and chord loops in a
// chosen key, made of notes with a few harmonics over a bass on the roots.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// A chord as semitones above the key's tonic, e.g. {7, 11, 14} for V.
using ChordNotes = std::vector<int>;

// Plays each chord for chord_secs seconds (the list repeated `repeats`
// times): the notes in the octave above middle C, the chord's first note an
// octave below as bass, each note with its 2nd and 3rd harmonics and short
// fades.  tonic is a pitch class (0 = C).  Peak level stays below 1.
std::vector<float> chord_sequence(const std::vector<ChordNotes>& chords, int tonic, std::uint32_t sample_rate,
                                  double chord_secs = 1.0, int repeats = 4);

// The authentic cadence I–IV–V–I in major, i–iv–V–i in minor (harmonic
// minor: the V chord has the raised seventh).
std::vector<ChordNotes> cadence(bool minor);

// A four-chord loop: I–vi–IV–V in major, i–iv–v–i in minor (natural minor).
std::vector<ChordNotes> chord_loop(bool minor);

}  // namespace testsupport
