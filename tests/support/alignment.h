// How far apart two renditions of the same music lie: sample by sample, and
// by the lag between their loudness envelopes, which follows the beats and
// ignores the waveform's phase (two time stretches of one song differ in
// phase, not in where their beats fall).
#pragma once

#include <cstddef>
#include <span>

namespace testsupport {

// The largest |a[i] − b[i]| over the shorter of the two; 0 for none.
float max_difference(std::span<const float> a, std::span<const float> b);

// The shift in samples (within ±max_lag) by which y's envelope best matches
// x's over x's samples [from, from + length): positive when y's music comes
// later.  The envelope is |x| smoothed over about 100 samples.
long envelope_lag(std::span<const float> x, std::span<const float> y, std::size_t from, std::size_t length,
                  long max_lag);

}  // namespace testsupport
