// Recorded DJ mixes made from generated songs: each song handed over to the
// next by a crossfade of known length ending at a known time, so what is
// read back from the mix can be held against the truth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

// Appends the first play_secs of next (sample_rate Hz) to mix, its first
// fade_secs laid over the mix's last fade_secs under the dipping gains
// (1 − x)² for the mix and x² for next (both faders down in the middle, as
// many DJs cross over).  The fade thus ends where mix ended; next must hold
// play_secs and mix fade_secs.
void crossfade_into(std::vector<float>& mix, std::span<const float> next, std::uint32_t sample_rate, double fade_secs,
                    double play_secs);

// How a DJ moves the faders over a fade: the renderer's three curves
// (linear, equal-power, s-curve); a bass swap (linear faders, the incoming
// song's low band, below 200 Hz, held back until the middle of the fade
// and the outgoing one's cut there); the dipping squared gains of
// crossfade_into; or a cut (fade 0).
enum class DjFade { Linear, EqualPower, SCurve, BassSwap, Squared, Cut };

// Mixes next into mix as a DJ who has beat-matched and bar-aligned them:
// the fade starts at mix's sample `at` (a downbeat of the song playing) and
// runs fade_secs with next entering from its sample `entry` (one of its
// downbeats); then next plays on to its end.  mix is cut to the fade's
// end first; it must hold at + the fade, next entry + the fade.
void dj_fade_into(std::vector<float>& mix, std::size_t at, std::span<const float> next, std::size_t entry,
                  std::uint32_t sample_rate, double fade_secs, DjFade fade);

}  // namespace testsupport
