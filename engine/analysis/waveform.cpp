/*
 * Reduces a signal to a fixed number of buckets for drawing. generate_overview works out the
 * duration and the fractional bucket length, then build_points turns each bucket into a point,
 * taking its minimum and maximum from extremes and summing its squares in a separate pass. Nothing
 * is kept between calls.
 */
#include "engine/analysis/waveform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace engine::waveform {
namespace {

struct Extremes {
  float min;
  float max;
};

// The smallest and largest sample, from the largest and the most negative
// finite f32.  Eight running extremes let the loop run in vector lanes; the
// values equal those of a plain scan (only the sign of a zero extreme may
// differ, as min and max do not order −0 and +0).
Extremes extremes(std::span<const float> x) {
  // The samples left over after the last full group of eight go through the plain loop at the end.
  // An empty span would return the two starting values, minimum above maximum, so the caller
  // passes non-empty buckets.
  constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> lo;
  std::array<float, kLanes> hi;
  lo.fill(std::numeric_limits<float>::max());
  hi.fill(std::numeric_limits<float>::lowest());
  std::size_t i = 0;
  for (; i + kLanes <= x.size(); i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      // The running value comes first: std::min and std::max return their first argument when a
      // comparison with NaN is false, so a NaN sample is passed over.
      lo[j] = std::min(lo[j], x[i + j]);
      hi[j] = std::max(hi[j], x[i + j]);
    }
  }
  Extremes e{lo[0], hi[0]};
  for (std::size_t j = 1; j < kLanes; ++j) {
    e.min = std::min(e.min, lo[j]);
    e.max = std::max(e.max, hi[j]);
  }
  for (; i < x.size(); ++i) {
    e.min = std::min(e.min, x[i]);
    e.max = std::max(e.max, x[i]);
  }
  return e;
}

}  // namespace

std::vector<WaveformPoint> build_points(std::span<const float> samples, std::uint32_t sample_rate, std::size_t points,
                                        double step) {
  std::vector<WaveformPoint> out;
  const std::size_t count = samples.size();
  const double rate = static_cast<double>(sample_rate);
  for (std::size_t i = 0; i < points; ++i) {
    const auto start = static_cast<std::size_t>(std::floor(step * static_cast<double>(i)));
    if (start >= count) break;
    // This is the expression that gives the next bucket's start, so buckets neither overlap nor
    // leave gaps. With 10 samples and 4 points, step is 2.5 and the buckets are 0–1, 2–4, 5–6 and
    // 7–9.
    const auto end = std::min(count, static_cast<std::size_t>(std::floor(step * static_cast<double>(i + 1))));
    WaveformPoint p;
    p.time_secs = sample_rate > 0 ? static_cast<double>(start) / rate : 0.0;
    if (start < end) {
      const auto bucket = samples.subspan(start, end - start);
      const Extremes e = extremes(bucket);
      double squares = 0.0;
      for (float x : bucket) squares += static_cast<double>(x) * x;
      p.min = e.min;
      p.max = e.max;
      p.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(bucket.size())));
    }
    // An empty bucket is still added, with its start time and zero values, so points keep their
    // positions: 3 samples in 6 points make buckets 0, 2 and 4 empty.
    out.push_back(p);
  }
  return out;
}

WaveformOverview generate_overview(std::span<const float> samples, std::uint32_t sample_rate, std::size_t points) {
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
