// Which beat of a grid starts the bar.  Music changes on the downbeat and
// the kick marks it: the chords and the bass move there, and where the
// kick does not play every beat it plays the first (a backbeat's kick on 1
// and 3, the snare on 2 and 4).  Each beat gets a novelty: how far the
// pitch-class profile of the middle of the beat (one Hann frame of about
// 180 ms, 100–2000 Hz) moved from the beat before, plus how far the bass
// spectrum (30–250 Hz) of the same frame moved, each scaled to its mean,
// plus whether a low-band hit lies on the beat (kick_attacks.h), scaled to
// its mean and counted only when some place in the bar holds hits on a
// quarter more of its beats than another.  Four beats share the same
// position in the bar; the position whose beats change most starts the bar.
//
// Thread rules: pure; runs on the caller's thread; makes its own FFT plan
// (construction takes the FFT planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/analysis/kick_attacks.h"

namespace engine::beat_grid {

// Of the beats phase + k × period (s) of mono (samples at sample_rate Hz),
// the k in 0 … 3 for which the beats k, k + 4, k + 8, … are the downbeats;
// hits are the song's low-band hits (kick_hits), ascending by attack.  0
// for silence, music without change, or fewer than eight beats.
std::size_t bar_offset(std::span<const float> mono, std::uint32_t sample_rate, double phase, double period,
                       std::span<const KickHit> hits);

}  // namespace engine::beat_grid
