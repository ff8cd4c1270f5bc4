/*
 * Runs tempo_match over a table of tempo pairs and checks the whole result for each: speed ratio,
 * beats of B per beat of A, and reach.
 */
#include "engine/mixing/tempo_match.h"

#include <gtest/gtest.h>

#include <limits>

namespace engine {
namespace {

TEST(TempoMatch, BPlaysAtTheOctaveNearestAsTempo) {
  struct Case {
    double bpm_a, bpm_b;
    TempoMatch expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TempoMatch unmatched{1.0, 1.0, false};
  // Matched rows expect bpm_a * b_beats_per_a_beat / bpm_b as the speed: 87 into 172 at 2 beats
  // gives 174 / 172, about 1.012, where 1 beat would need 0.506.
  const Case cases[] = {
      {124, 124, {1.0, 1.0, true}},
      {128, 126, {128.0 / 126, 1.0, true}},
      {87, 172, {2 * 87.0 / 172, 2.0, true}},  // drum and bass at double time, not at half speed
      {85, 170, {1.0, 2.0, true}},
      {140, 70, {1.0, 0.5, true}},  // half time
      {174, 87, {1.0, 0.5, true}},
      {128, 64, {1.0, 0.5, true}},
      {90, 68, unmatched},                     // 1.32, 2.65 or 0.66
      {120, 107.2, {120 / 107.2, 1.0, true}},  // a stretch of 1.119: just within reach
      {120, 135, unmatched},                   // 0.889: just beyond
      {68, 90, unmatched},                     // 0.76, 1.51 or 0.38: none within reach
      {128, 100, unmatched},
      {60, 200, unmatched},
      {0, 120, unmatched},
      {120, -1, unmatched},
      {nan, 120, unmatched},
      {120, std::numeric_limits<double>::infinity(), unmatched},
  };
  for (const Case& c : cases) {
    const TempoMatch m = tempo_match(c.bpm_a, c.bpm_b);
    // Out of reach, the other fields must be neutral too: 90 into 68 may not report 1.32, nor a
    // NaN tempo a NaN ratio.
    const TempoMatch& e = c.expected.in_reach ? c.expected : unmatched;
    EXPECT_NEAR(m.speed_ratio, e.speed_ratio, 1e-12) << c.bpm_a << " into " << c.bpm_b;
    // Exact, as 0.5, 1 and 2 are doubles without rounding, unlike the quotient above.
    EXPECT_EQ(m.b_beats_per_a_beat, e.b_beats_per_a_beat) << c.bpm_a << " into " << c.bpm_b;
    EXPECT_EQ(m.in_reach, e.in_reach) << c.bpm_a << " into " << c.bpm_b;
  }
}

}  // namespace
}  // namespace engine
