// Where a song's kicks start.  The bands' onsets place the beat within a
// few milliseconds of where the instruments agree, but a kick's low body
// peaks tens of milliseconds after its click, and where everything but the
// kick plays off the beat (an off-beat bass, open hats, side-chained pads)
// they agree on the off-beat.  Here the kick attacks are found
// at a resolution of a millisecond: low-band onsets locate each hit, the
// steepest rise of the click and whole-band energy within the 25 ms before
// it gives its attack, and a falling pitch (energy moving from 90–220 Hz to
// below 75 Hz within 60 ms) tells a kick from a bass note.
//
// Thread rules: pure; runs on the caller's thread; allocates only its
// working buffers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace engine::beat_grid {

// A low-band hit: where it starts and how kick-like it is.
struct KickHit {
  double attack = 0.0;  // s from the song's start
  double weight = 0.0;  // 0.05 for a hit without a falling pitch (a bass note) up to 1.05 for a kick
};

// Every low-band hit of mono (samples at sample_rate Hz), ascending by
// attack: each rise of 3 dB or more below 150 Hz that reaches a tenth of
// the song's loud low level, the largest within 60 ms either side, timed
// by the steepest rise of its click.  Empty for a zero rate or no hits.
std::vector<KickHit> kick_hits(std::span<const float> mono, std::uint32_t sample_rate);

// The grid phase in seconds, 0 ≤ phase < period, that puts the beats on the
// kick attacks among hits of a song song_secs long, for beats period
// seconds apart.  coarse (s) is the phase the bands' onsets gave
// (beat_phase.h).  Within 15 ms of it and within an eighth of a period of
// each other quarter of the beat from it the attacks are weighed, each hit
// about once and a kick-like one (a falling pitch) far above a bass note;
// another quarter wins only with two and a half times the weight near
// coarse, and the phase is the weighted median of the winning attacks.
// coarse itself (mod period) when there are no hits near any of them.
double kick_phase(std::span<const KickHit> hits, double song_secs, double period, double coarse);

}  // namespace engine::beat_grid
