/*
 * Compares two signals sample by sample, and by the lag at which the summed product of their
 * smoothed magnitudes peaks.
 */
#include "tests/support/alignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsupport {
namespace {

std::vector<float> envelope(std::span<const float> x) {
  std::vector<float> e(x.size());
  float level = 0.0f;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Starting from 0, a constant input of 1 gives 0.01, then 0.0199, and about 0.63 after 100
    // samples.
    level = 0.99f * level + 0.01f * std::abs(x[i]);
    e[i] = level;
  }
  return e;
}

}  // namespace

float max_difference(std::span<const float> a, std::span<const float> b) {
  float d = 0.0f;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

long envelope_lag(std::span<const float> x, std::span<const float> y, std::size_t from, std::size_t length,
                  long max_lag) {
  const std::vector<float> ex = envelope(x);
  const std::vector<float> ey = envelope(y);
  long best = 0;
  double best_score = -1e300;
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    double score = 0.0;
    for (std::size_t i = from; i < from + length && i < ex.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      // Pairs that fall outside y add nothing to the sum, which is not normalised for overlap or
      // level.
      if (j >= 0 && static_cast<std::size_t>(j) < ey.size()) score += double{ex[i]} * ey[static_cast<std::size_t>(j)];
    }
    // Strictly greater, so the lowest lag wins a tie: two silent signals give −max_lag, not 0.
    if (score > best_score) {
      best_score = score;
      best = lag;
    }
  }
  return best;
}

}  // namespace testsupport
