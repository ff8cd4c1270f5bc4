// Recorded DJ mixes made from generated songs: each song handed over to the
// next by a crossfade of known length ending at a known time, so what is
// read back from the mix can be held against the truth.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

// Appends the first play_secs of next (sample_rate Hz) to mix, its first
// fade_secs laid over the mix's last fade_secs under the dipping gains
// (1 − x)² for the mix and x² for next (both faders down in the middle, as
// many DJs cross over).  The fade thus ends where mix ended; next must hold
// play_secs and mix fade_secs.
void crossfade_into(std::vector<float>& mix, std::span<const float> next, std::uint32_t sample_rate,
                    double fade_secs, double play_secs);

}  // namespace testsupport
