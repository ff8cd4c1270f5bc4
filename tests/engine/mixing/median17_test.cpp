// The sliding median under the harmonic–percussive split: every value is
// the median of the 17 around it, zeros beyond the row's ends, for rows of
// every length and for values with ties, as a sort of each window gives.
#include "engine/mixing/median17.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace engine::time_stretch {
namespace {

std::vector<float> sorted_medians(const std::vector<float>& x) {
  const long n = static_cast<long>(x.size());
  std::vector<float> out;
  for (long k = 0; k < n; ++k) {
    std::vector<float> w;
    for (long i = k - 8; i <= k + 8; ++i) w.push_back(i >= 0 && i < n ? x[static_cast<std::size_t>(i)] : 0.0f);
    std::sort(w.begin(), w.end());
    out.push_back(w[8]);
  }
  return out;
}

TEST(Median17, EveryValueIsTheMedianOfTheSeventeenAroundIt) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> spread(0.0f, 1.0f);
  // Few distinct values give ties in nearly every window.
  std::uniform_int_distribution<int> few(0, 3);
  Median17 median;
  for (const std::size_t n : {0, 1, 2, 7, 16, 17, 18, 33, 64, 2049}) {
    for (const bool ties : {false, true}) {
      std::vector<float> x(n);
      for (float& v : x) v = ties ? static_cast<float>(few(rng)) : spread(rng);
      std::vector<float> out(n, -1.0f);
      median.across(x, out);
      EXPECT_EQ(out, sorted_medians(x)) << n << (ties ? " with ties" : "");
    }
  }
}

}  // namespace
}  // namespace engine::time_stretch
