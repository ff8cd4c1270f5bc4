// Where a time stretch puts the beat attacks of a song: each attack of the
// source is looked for in the output near the place the ratio gives it, by
// cross-correlation, so the measure hears the attack among everything else
// the song plays at that moment (pads, bass, reverb) and not only a click
// above silence.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

// The shifts in seconds (positive: late) of the attacks at the given source
// times (s) in output, a stretch of source by ratio (output plays the
// source ratio times as fast; source time t belongs at t ÷ ratio).  Each
// attack's first difference over [t − 3 ms, t + 20 ms) is cross-correlated,
// normalised, with the output's over lags within ±25 ms of t ÷ ratio, and
// the best lag is its shift.  Attacks whose windows do not fit in both
// signals are skipped.  Both signals mono at sample_rate Hz.
std::vector<double> attack_shifts(std::span<const float> source, std::span<const float> output,
                                  std::uint32_t sample_rate, double ratio, std::span<const double> attacks);

// Shares and spread of a set of shifts (s).
struct ShiftSummary {
  double within_3ms = 0.0;  // the share of |shift| ≤ 3 ms, 0 … 1
  double p90 = 0.0;         // s: the 90th percentile of |shift|
  double largest = 0.0;     // s: the largest |shift|
};
ShiftSummary summarize_shifts(std::span<const double> shifts);

}  // namespace testsupport
