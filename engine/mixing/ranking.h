// Best-first ordering of scored candidates.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::mixing {

// True when score x ranks before score y: higher first, and a NaN after
// every number (a plain > is no strict weak order once NaN appears, and
// std::stable_sort is undefined without one).  Two NaNs rank equal.
inline bool ranks_before(double x, double y) {
  if (std::isnan(x)) return false;
  if (std::isnan(y)) return true;
  return x > y;
}

// Sorts items best first by score_of(item) with a stable sort: items of
// equal score, and NaN scores among themselves, keep their order.
template <typename T, typename ScoreOf>
void sort_best_first(std::vector<T>& items, ScoreOf score_of) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return ranks_before(score_of(a), score_of(b)); });
}

}  // namespace engine::mixing
