#include "engine/mixing/tempo_match.h"

#include <cmath>
#include <initializer_list>

namespace engine {

TempoMatch tempo_match(double bpm_a, double bpm_b) {
  const TempoMatch unmatched{1.0, 1.0, false};
  if (!(bpm_a > 0.0) || !(bpm_b > 0.0) || !std::isfinite(bpm_a) || !std::isfinite(bpm_b)) return unmatched;
  const double ratio = bpm_a / bpm_b;
  TempoMatch best{ratio, 1.0, true};
  // Played twice as fast, B's beats come twice per beat of A; played at
  // half the speed, one per two of A's.
  for (const TempoMatch octave : {TempoMatch{2.0 * ratio, 2.0, true}, TempoMatch{ratio / 2.0, 0.5, true}}) {
    if (std::abs(std::log(octave.speed_ratio)) < std::abs(std::log(best.speed_ratio))) best = octave;
  }
  if (best.speed_ratio < kSlowestMatch || best.speed_ratio > kFastestMatch) return unmatched;
  return best;
}

}  // namespace engine
