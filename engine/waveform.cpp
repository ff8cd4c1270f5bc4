#include "engine/waveform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::waveform {

std::vector<WaveformPoint> build_points(std::span<const float> samples, std::uint32_t sample_rate,
                                        std::size_t points, double step) {
  std::vector<WaveformPoint> out;
  const std::size_t count = samples.size();
  const double rate = static_cast<double>(sample_rate);
  for (std::size_t i = 0; i < points; ++i) {
    const auto start = static_cast<std::size_t>(std::floor(step * static_cast<double>(i)));
    if (start >= count) break;
    const auto end = std::min(count, static_cast<std::size_t>(std::floor(step * static_cast<double>(i + 1))));
    WaveformPoint p;
    p.time_secs = sample_rate > 0 ? static_cast<double>(start) / rate : 0.0;
    if (start < end) {
      float lo = std::numeric_limits<float>::max();
      float hi = std::numeric_limits<float>::lowest();
      double squares = 0.0;
      for (float x : samples.subspan(start, end - start)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        squares += static_cast<double>(x) * x;
      }
      p.min = lo;
      p.max = hi;
      p.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(end - start)));
    }
    out.push_back(p);
  }
  return out;
}

WaveformOverview generate_overview(std::span<const float> samples, std::uint32_t sample_rate,
                                   std::size_t points) {
  WaveformOverview overview;
  overview.sample_rate = sample_rate;
  const double count = static_cast<double>(samples.size());
  overview.duration_secs = sample_rate > 0 ? count / static_cast<double>(sample_rate) : 0.0;
  if (samples.empty() || points == 0) return overview;
  const double n = static_cast<double>(points);
  overview.points_per_second = overview.duration_secs > 0.0 ? n / overview.duration_secs : 0.0;
  overview.points = build_points(samples, sample_rate, points, count / n);
  return overview;
}

}  // namespace engine::waveform
