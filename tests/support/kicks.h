// Kicks as a DJ hears them in a mix: the onsets of its low band, and how
// many of them lie on a beat grid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

// The times (s from the first sample) where the low band (below about
// 150 Hz) of samples starts a hit at least half as loud as the loudest low
// sound within a second around it: kicks, not the quieter bass notes
// between them.  Each onset is the start of the hit's first half wave (the
// rise of half waves that grow towards its peak, within 30 ms before the
// threshold is crossed); onsets closer than 120 ms after the previous one
// are the same hit.
std::vector<double> kick_onsets(std::span<const float> samples, std::uint32_t sample_rate);

// How many of the onsets lie within tolerance (s) of a place of a beat
// grid: first + (k + p) × period for any whole k and any p of places (0 is
// the beat itself, 0.5 the off-beat).
std::size_t count_on_grid(std::span<const double> onsets, double first, double period, std::span<const double> places,
                          double tolerance);

}  // namespace testsupport
