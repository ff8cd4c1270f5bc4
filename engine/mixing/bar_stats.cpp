/*
 * Averages and medians over a run of values, neither changing the caller's data: the mean takes
 * differences of prefix sums, the median selects within a copy.
 */
#include "engine/mixing/bar_stats.h"

#include <algorithm>

namespace engine::dj_profile_learn {

std::vector<double> moving_mean(std::span<const double> values, std::size_t reach) {
  const std::size_t count = values.size();
  std::vector<double> sums(count + 1, 0.0);
  for (std::size_t k = 0; k < count; ++k) sums[k + 1] = sums[k] + values[k];
  std::vector<double> means(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k > reach ? k - reach : 0;
    // The end is exclusive: with five values and reach 2, k = 0 averages indices 0 to 2.
    const std::size_t to = std::min(count, k + reach + 1);
    means[k] = (sums[to] - sums[from]) / static_cast<double>(to - from);
  }
  return means;
}

double median_of(std::span<const double> values) {
  std::vector<double> v(values.begin(), values.end());
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace engine::dj_profile_learn
