/*
 * Checks best-first ordering by score: higher scores lead, equal scores keep their original order,
 * infinities rank as numbers and NaN comes after all of them, with ids_sorted sorting a copy so
 * that an expected order reads as a list of generation numbers.
 */
#include "engine/mixing/ranking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine::mixing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Item {
  double score;
  int id;  // generation order
};

std::vector<int> ids_sorted(std::vector<Item> items) {
  sort_best_first(items, [](const Item& i) { return i.score; });
  std::vector<int> ids;
  for (const Item& i : items) ids.push_back(i.id);
  return ids;
}

TEST(SortBestFirst, HighestFirstWithTiesInGenerationOrder) {
  EXPECT_EQ(ids_sorted({{0.2, 0}, {0.9, 1}, {0.5, 2}, {0.9, 3}, {0.2, 4}, {0.5, 5}}),
            (std::vector<int>{1, 3, 2, 5, 0, 4}));
}

TEST(SortBestFirst, NaNScoresGoLastInGenerationOrder) {
  // With a plain > every NaN would count as equal to every number, which
  // is no strict weak order: the numbers around a NaN would stay unsorted.
  EXPECT_EQ(ids_sorted({{1.0, 0}, {kNaN, 1}, {3.0, 2}, {kNaN, 3}, {2.0, 4}, {-1.0, 5}}),
            (std::vector<int>{2, 4, 0, 5, 1, 3}));
  std::vector<Item> many;
  // Each seventh score is NaN, 29 of the 200, and the factor 37 scatters the rest over 0 … 100.
  // Scores repeat after 101 steps, so ids 1 and 102 both score 37 and must stay in that order.
  for (int i = 0; i < 200; ++i) many.push_back({i % 7 == 0 ? kNaN : static_cast<double>((i * 37) % 101), i});
  const std::vector<int> ids = ids_sorted(many);
  for (std::size_t i = 1; i < ids.size(); ++i) {
    // Ids equal indexes into many, which was sorted as a copy and so still stands in generation
    // order.
    const Item& prev = many[static_cast<std::size_t>(ids[i - 1])];
    const Item& cur = many[static_cast<std::size_t>(ids[i])];
    EXPECT_FALSE(ranks_before(cur.score, prev.score)) << i;
    if (!ranks_before(prev.score, cur.score)) {
      EXPECT_LT(prev.id, cur.id) << i;
    }
  }
  EXPECT_TRUE(std::isnan(many[static_cast<std::size_t>(ids.back())].score));
}

TEST(RanksBefore, InfinitiesAreOrdinaryScores) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(ranks_before(kInf, 1.0));
  EXPECT_TRUE(ranks_before(-kInf, kNaN));
  EXPECT_FALSE(ranks_before(kNaN, -kInf));
  EXPECT_FALSE(ranks_before(kNaN, kNaN));
}

}  // namespace
}  // namespace engine::mixing
