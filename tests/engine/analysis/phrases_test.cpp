#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/analysis/phrases.h"
#include "tests/support/bar_levels.h"

namespace {

using engine::beat_grid::detect_phrases;
using engine::beat_grid::PhraseBoundary;

std::vector<PhraseBoundary> phrases_of(const std::vector<double>& levels) {
  return detect_phrases(testsupport::bar_signal(levels), testsupport::kBarRate, testsupport::bar_grid(levels.size()));
}

// Eight bars allow one comparison only: the 4 bars before bar 4 with the 4
// from it.  A boundary needs a change there and a similarity above 0.65:
// 1/√2 passes, 1/√3 does not, and a silent side never matches.  A pattern
// that repeats is no change, however similar.
TEST(Phrases, EightBarsCompareTheTwoHalves) {
  struct Case {
    std::vector<double> levels;
    double strength;  // 0: no boundary
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 2, 2, 2, 2}, 1.0}, {{1, 1, 0, 0, 2, 0, 0, 0}, 1.0 / std::sqrt(2.0)},
      {{1, 1, 1, 0, 1, 0, 0, 0}, 0.0}, {{0, 0, 0, 0, 1, 1, 1, 1}, 0.0},
      {{1, 1, 1, 1, 0, 0, 0, 0}, 0.0}, {{1, 2, 3, 4, 1, 2, 3, 4}, 0.0},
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

// Steady music has no phrase boundary: bar energies are positive, so the
// two sides of every bar are alike, but nothing changes.  (Every inner bar
// used to be one.)
TEST(Phrases, SteadyMusicHasNone) {
  const std::vector<double> loop = {0.50, 0.47, 0.52, 0.49};
  std::vector<double> looped;
  for (int i = 0; i < 8; ++i) looped.insert(looped.end(), loop.begin(), loop.end());
  EXPECT_TRUE(phrases_of(std::vector<double>(12, 0.5)).empty());
  EXPECT_TRUE(phrases_of(looped).empty());
}

// Sections at different levels over a bar-to-bar wobble: a boundary at the
// first bar of each, with its time, and none inside them.
TEST(Phrases, BoundariesWhereTheLevelChanges) {
  struct Case {
    std::vector<std::pair<std::size_t, double>> sections;  // bars, level
    std::vector<std::size_t> boundaries;
  };
  const Case cases[] = {
      {{{8, 0.5}, {8, 0.8}, {8, 0.2}, {8, 0.5}}, {8, 16, 24}},
      {{{16, 0.3}, {16, 0.6}, {8, 0.1}, {16, 0.6}}, {16, 32, 40}},
      // sections that start two bars into the grid: the grid follows them
      {{{6, 0.4}, {8, 0.7}, {8, 0.3}, {10, 0.6}}, {6, 14, 22}},
      // a change of a few percent is the wobble, not a section
      {{{16, 0.50}, {16, 0.52}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<double> levels;
    for (const auto& [bars, level] : c.sections) {
      for (std::size_t b = 0; b < bars; ++b) levels.push_back(level * (b % 2 == 0 ? 1.02 : 0.98));
    }
    SCOPED_TRACE(testing::PrintToString(levels));
    std::vector<std::size_t> found;
    for (const auto& p : phrases_of(levels)) {
      found.push_back(p.bar_index);
      EXPECT_EQ(p.time_secs, 2.0 * static_cast<double>(p.bar_index));
      EXPECT_GT(p.strength, 0.65);
    }
    EXPECT_EQ(found, c.boundaries);
  }
}

// A change off the song's 4-bar grid marks no phrase: phrases start on the
// grid that the song's other changes set.
TEST(Phrases, OnlyOnThePhraseGrid) {
  std::vector<double> levels;
  for (double level : {0.3, 0.6, 0.2, 0.6}) levels.insert(levels.end(), 8, level);
  for (std::size_t b = 19; b < 24; ++b) levels[b] = 0.4;  // bar 19 starts a change of its own
  std::vector<std::size_t> found;
  for (const auto& p : phrases_of(levels)) found.push_back(p.bar_index);
  EXPECT_EQ(found, (std::vector<std::size_t>{8, 16, 24}));
}

// At bar 8 of sixteen both lengths are tried; the 8-bar pattern is taken
// only when it is strictly more similar than the 4-bar one.  The second
// eight bars are louder than the first.
TEST(Phrases, EightBarsWinOnlyWhenMoreSimilar) {
  struct Case {
    std::vector<double> levels;
    std::size_t period;
    double strength;
  };
  const Case cases[] = {
      // 4 bars: [1,1,1,0] against [2,0,0,0] fails; the halves match in shape
      {{1, 0, 0, 0, 1, 1, 1, 0, 2, 0, 0, 0, 2, 2, 2, 0}, 8, 1.0},
      // 4 bars: [1,1,0,0] against [2,0,0,0] passes at 1/√2; the halves match
      {{1, 0, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 2, 2, 0, 0}, 8, 1.0},
      // 4 bars match in shape; 8 bars only at 6/√38.5
      {{.5, .5, .5, .5, 1, .5, .5, .5, 2, 1, 1, 1, 2, 1, 1, 1}, 4, 1.0},
  };
  for (const auto& c : cases) {
    const std::vector<double>& levels = c.levels;
    SCOPED_TRACE(testing::PrintToString(levels));
    const auto phrases = phrases_of(levels);
    const auto at8 = std::find_if(phrases.begin(), phrases.end(), [](const auto& p) { return p.bar_index == 8; });
    ASSERT_NE(at8, phrases.end());
    EXPECT_EQ(at8->period_bars, c.period);
    EXPECT_NEAR(at8->strength, c.strength, 1e-9);
  }
}

}  // namespace
