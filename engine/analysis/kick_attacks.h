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

namespace engine::beat_grid {

// The grid phase in seconds, 0 ≤ phase < period, that puts the beats on the
// kick attacks of mono (samples at sample_rate Hz) for beats period seconds
// apart.  coarse (s) is the phase the bands' onsets gave (beat_phase.h).
// Within 15 ms of it and within an eighth of a period of each other quarter
// of the beat from it the attacks are weighed, each hit about once and a
// kick-like one (a falling pitch) far above a bass note; another quarter
// wins only with two and a half times the weight near coarse, and the phase
// is the weighted median of the winning attacks.  coarse itself (mod
// period) when the song has no low-band hits near any of them.
double kick_phase(std::span<const float> mono, std::uint32_t sample_rate, double period, double coarse);

}  // namespace engine::beat_grid
