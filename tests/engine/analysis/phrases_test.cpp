#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/beat_grid.h"
#include "tests/support/bar_levels.h"

namespace {

using engine::beat_grid::detect_phrases;
using engine::beat_grid::PhraseBoundary;

std::vector<PhraseBoundary> phrases_of(const std::vector<double>& levels) {
  return detect_phrases(testsupport::bar_signal(levels), testsupport::kBarRate, testsupport::bar_grid(levels.size()));
}

// Eight bars allow one comparison only: the 4 bars before bar 4 with the 4
// from it.  Similarities by hand: 1/√2 passes 0.65, 1/√3 does not, and a
// silent side never matches.
TEST(Phrases, EightBarsCompareTheTwoHalves) {
  struct Case {
    std::vector<double> levels;
    double strength;  // 0: no boundary
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 1, 2, 3, 4}, 1.0},
      {{1, 1, 0, 0, 1, 0, 0, 0}, 1.0 / std::sqrt(2.0)},
      {{1, 1, 1, 0, 1, 0, 0, 0}, 0.0},
      {{0, 0, 0, 0, 1, 1, 1, 1}, 0.0},
      {{1, 1, 1, 1, 0, 0, 0, 0}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.levels));
    const auto phrases = phrases_of(c.levels);
    if (c.strength == 0.0) {
      EXPECT_TRUE(phrases.empty());
      continue;
    }
    ASSERT_EQ(phrases.size(), 1u);
    EXPECT_EQ(phrases[0].bar_index, 4u);
    EXPECT_EQ(phrases[0].time_secs, 8.0);
    EXPECT_NEAR(phrases[0].strength, c.strength, 1e-9);
    EXPECT_EQ(phrases[0].period_bars, 4u);
  }
}

TEST(Phrases, FewerThanEightBarsHaveNone) {
  EXPECT_TRUE(phrases_of({1, 1, 1, 1, 1, 1, 1}).empty());
  EXPECT_TRUE(phrases_of({}).empty());
}

// Every bar from 4 to n − 4 is tried, in bar order, each at its own time.
TEST(Phrases, EveryInnerBarInOrder) {
  const auto phrases = phrases_of(std::vector<double>(12, 0.5));
  ASSERT_EQ(phrases.size(), 5u);
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    EXPECT_EQ(phrases[i].bar_index, 4 + i);
    EXPECT_EQ(phrases[i].time_secs, 2.0 * static_cast<double>(4 + i));
  }
}

// At bar 8 of sixteen both lengths are tried; the 8-bar pattern is taken
// only when it is strictly more similar than the 4-bar one.
TEST(Phrases, EightBarsWinOnlyWhenMoreSimilar) {
  struct Case {
    std::vector<double> levels;
    std::size_t period;
    double strength;
  };
  const Case cases[] = {
      // 4 bars: [1,1,1,0] against [1,0,0,0] fails; 8 bars repeat exactly
      {{1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0}, 8, 1.0},
      // 4 bars: [1,1,0,0] against [1,0,0,0] passes at 1/√2; 8 bars repeat
      {{1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, 8, 1.0},
      // 4 bars repeat exactly; 8 bars only at 2/√6
      {{1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 4, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.levels));
    const auto phrases = phrases_of(c.levels);
    const auto at8 = std::find_if(phrases.begin(), phrases.end(), [](const auto& p) { return p.bar_index == 8; });
    ASSERT_NE(at8, phrases.end());
    EXPECT_EQ(at8->period_bars, c.period);
    EXPECT_NEAR(at8->strength, c.strength, 1e-9);
  }
}

}  // namespace
