// Which beat of a grid starts the bar.  Music changes on the downbeat: the
// chords and the bass move there, sections begin there (a crash, the drums
// back after a break).  Each beat gets a novelty: how far the pitch-class
// profile of the middle of the beat (one 186 ms Hann frame, 100–2000 Hz)
// moved from the beat before, plus how far the level of the four beats from
// it differs from the four before (in dB, scaled to the chord change's
// mean).  Four beats share the same position in the bar; the position whose
// beats change most starts the bar.  A four-beat window holds each beat of
// the bar once, so a snare on 2 and 4 does not pull the bar onto them.
//
// Thread rules: pure; runs on the caller's thread; makes its own FFT plan
// (construction takes the FFT planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::beat_grid {

// Of the beats phase + k × period (s) of mono (samples at sample_rate Hz),
// the k in 0 … 3 for which the beats k, k + 4, k + 8, … are the downbeats.
// 0 for silence, music without change, or fewer than eight beats.
std::size_t bar_offset(std::span<const float> mono, std::uint32_t sample_rate, double phase, double period);

}  // namespace engine::beat_grid
