/*
 * Measures how far each attack moved in a stretched signal, then condenses the shifts into a
 * summary. Each attack is handled on its own: a window of source differences slides over the
 * output around the expected place, and the best normalised score sets the shift. Skipped attacks
 * leave no entry, so results need not line up with the input times by index.
 */
#include "tests/support/attack_shifts.h"

#include <algorithm>
#include <cmath>

namespace testsupport {
namespace {

constexpr double kBeforeSecs = 0.003;
constexpr double kAfterSecs = 0.020;
constexpr double kMaxShiftSecs = 0.025;

}  // namespace

std::vector<double> attack_shifts(std::span<const float> source, std::span<const float> output,
                                  std::uint32_t sample_rate, double ratio, std::span<const double> attacks) {
  const double rate = sample_rate;
  const auto before = static_cast<long>(std::lround(kBeforeSecs * rate));
  const auto length = static_cast<long>(std::lround((kBeforeSecs + kAfterSecs) * rate));
  const auto reach = static_cast<long>(std::lround(kMaxShiftSecs * rate));
  // Reads x[i − 1], which is why window starts below 1 are rejected.
  const auto diff = [](std::span<const float> x, long i) { return double{x[i]} - double{x[i - 1]}; };
  std::vector<double> shifts;
  for (const double t : attacks) {
    const long from = std::lround(t * rate) - before;
    const long ideal = std::lround(t / ratio * rate) - before;
    if (from < 1 || from + length > static_cast<long>(source.size())) continue;
    // The window must fit at both extreme lags; at 48 kHz that is 1200 frames either way around
    // 1104.
    if (ideal - reach < 1 || ideal + reach + length > static_cast<long>(output.size())) continue;
    double own = 0.0;
    for (long m = 0; m < length; ++m) own += diff(source, from + m) * diff(source, from + m);
    long best_lag = 0;
    // Below the lowest normalised score, −1, so the first lag always replaces it.
    double best = -2.0;
    for (long lag = -reach; lag <= reach; ++lag) {
      double cross = 0.0, energy = 0.0;
      for (long m = 0; m < length; ++m) {
        const double y = diff(output, ideal + lag + m);
        cross += diff(source, from + m) * y;
        energy += y * y;
      }
      // Silence on either side scores 0 instead of dividing by zero; if all lags score 0, the
      // earliest stands, a shift of −25 ms.
      const double score = own > 0.0 && energy > 0.0 ? cross / std::sqrt(own * energy) : 0.0;
      if (score > best) {
        best = score;
        best_lag = lag;
      }
    }
    shifts.push_back(static_cast<double>(best_lag) / rate);
  }
  return shifts;
}

ShiftSummary summarize_shifts(std::span<const double> shifts) {
  if (shifts.empty()) return {};
  std::vector<double> sizes;
  for (const double s : shifts) sizes.push_back(std::abs(s));
  std::sort(sizes.begin(), sizes.end());
  const auto within = std::count_if(sizes.begin(), sizes.end(), [](double s) { return s <= 0.003; });
  ShiftSummary summary;
  summary.within_3ms = static_cast<double>(within) / static_cast<double>(sizes.size());
  // Of 10 sizes this takes index 9, the largest; of 20, index 18, the second largest.
  summary.p90 = sizes[std::min(sizes.size() - 1, sizes.size() * 9 / 10)];
  summary.largest = sizes.back();
  return summary;
}

}  // namespace testsupport
