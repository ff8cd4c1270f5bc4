/*
 * Checks generate_overview and build_points by recomputing from the raw samples what each point
 * should hold. Seeded noise feeds a table of sizes in which every bucket's minimum, maximum, RMS
 * and start time must match exactly. The remaining tests use small inputs with known answers for
 * the edges: no samples, no points, single-sample buckets, buckets without samples and a bucket
 * length that overruns the input.
 */
#include "engine/analysis/waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace engine::waveform {
namespace {

// The standard fixes the engine's sequence but not the distribution's, so values may differ
// between standard libraries; expectations must be computed from the returned data, not
// hard-coded.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.9f, 0.9f);
  std::vector<float> out(n);
  for (float& x : out) x = d(rng);
  return out;
}

TEST(GenerateOverview, NoSamplesOrNoPoints) {
  const WaveformOverview empty = generate_overview({}, 44100, 96);
  EXPECT_TRUE(empty.points.empty());
  EXPECT_EQ(empty.duration_secs, 0.0);
  EXPECT_EQ(empty.points_per_second, 0.0);
  EXPECT_EQ(empty.sample_rate, 44100u);

  const std::vector<float> x(44100, 0.5f);
  const WaveformOverview none = generate_overview(x, 44100, 0);
  EXPECT_TRUE(none.points.empty());
  EXPECT_EQ(none.duration_secs, 1.0);
  EXPECT_EQ(none.points_per_second, 0.0);
}

TEST(GenerateOverview, BucketsMatchDirectComputation) {
  struct Case {
    std::size_t samples;
    std::size_t points;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {44100 * 3 + 7, 96, 44100},  // long buckets of unequal length
      {2925, 1000, 48000},         // floating bucket edges fall below whole numbers
      {100, 96, 44100},            // mostly one sample, some two
      {96, 96, 22050},             // one sample each
      {5, 1, 8000},                // one bucket holds everything
  };
  for (const auto& c : cases) {
    const std::vector<float> x = noise(c.samples, static_cast<std::uint32_t>(c.samples));
    const WaveformOverview o = generate_overview(x, c.rate, c.points);
    ASSERT_EQ(o.points.size(), c.points) << c.samples;
    EXPECT_DOUBLE_EQ(o.duration_secs, static_cast<double>(c.samples) / c.rate);
    EXPECT_DOUBLE_EQ(o.points_per_second, static_cast<double>(c.points) / o.duration_secs);

    // The step is fractional, so bucket lengths vary: 2925 samples in 1000 points give 2.925,
    // hence bucket 0 covers samples 0 to 1 and bucket 1 covers 2 to 4. Exact integer arithmetic
    // could put an edge one sample later where the floating product lands just under a whole
    // number.
    const double step = static_cast<double>(c.samples) / static_cast<double>(c.points);
    std::size_t covered = 0;
    for (std::size_t i = 0; i < c.points; ++i) {
      const auto start = static_cast<std::size_t>(std::floor(step * i));
      const auto end = std::min(c.samples, static_cast<std::size_t>(std::floor(step * (i + 1))));
      const WaveformPoint& p = o.points[i];
      // Holds because no case has fewer samples than points; an empty range would make the
      // dereferences of lo and hi below invalid.
      ASSERT_LT(start, end) << "bucket " << i;
      const auto [lo, hi] = std::minmax_element(x.begin() + start, x.begin() + end);
      double squares = 0.0;
      // Summed in double and in sample order, since the RMS is compared for exact equality and a
      // float sum could round differently.
      for (std::size_t j = start; j < end; ++j) squares += static_cast<double>(x[j]) * x[j];
      EXPECT_EQ(p.min, *lo) << "bucket " << i;
      EXPECT_EQ(p.max, *hi) << "bucket " << i;
      EXPECT_EQ(p.rms, static_cast<float>(std::sqrt(squares / (end - start)))) << "bucket " << i;
      EXPECT_EQ(p.time_secs, static_cast<double>(start) / c.rate) << "bucket " << i;
      covered += end - start;
    }
    EXPECT_EQ(covered, c.samples);
  }
}

TEST(GenerateOverview, SingleSampleBucket) {
  const std::vector<float> x = {-0.25f, 0.75f};
  const WaveformOverview o = generate_overview(x, 2, 2);
  ASSERT_EQ(o.points.size(), 2u);
  EXPECT_EQ(o.points[0].min, -0.25f);
  EXPECT_EQ(o.points[0].max, -0.25f);
  EXPECT_EQ(o.points[0].rms, 0.25f);
  EXPECT_EQ(o.points[1].time_secs, 0.5);
  EXPECT_EQ(o.points[1].rms, 0.75f);
}

TEST(GenerateOverview, FewerSamplesThanPoints) {
  // Ten samples into 96 points: every point is present; buckets that cover
  // no sample are all zero and share the time of the next sample.
  std::vector<float> x(10);
  // Runs from -0.1 to -1.0 and never hits zero, so an RMS of 0 can only mean an empty bucket, and
  // a maximum wrongly started at 0 would show.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = -0.1f * static_cast<float>(i + 1);
  const WaveformOverview o = generate_overview(x, 10, 96);
  ASSERT_EQ(o.points.size(), 96u);
  std::size_t filled = 0;
  for (std::size_t i = 0; i < o.points.size(); ++i) {
    const WaveformPoint& p = o.points[i];
    // The step is about 0.104, so buckets 0 to 8 start and end at sample 0 and are empty; bucket 9
    // runs from 0.94 to 1.04 and holds sample 0.
    const auto start = static_cast<std::size_t>(std::floor(10.0 / 96.0 * i));
    EXPECT_EQ(p.time_secs, static_cast<double>(start) / 10.0) << i;
    if (p.rms == 0.0f) {
      EXPECT_EQ(p.min, 0.0f) << i;
      EXPECT_EQ(p.max, 0.0f) << i;
    } else {
      EXPECT_EQ(p.min, x[start]) << i;
      EXPECT_EQ(p.max, x[start]) << i;
      ++filled;
    }
  }
  EXPECT_EQ(filled, 10u);
  EXPECT_EQ(o.points.front().time_secs, o.points[1].time_secs);
}

TEST(BuildPoints, StopsAtTheEndOfTheSamples) {
  // A bucket length that runs past the end yields only the buckets that
  // start inside the samples.
  const std::vector<float> x(10, 0.5f);
  // Buckets start at samples 0, 3, 6 and 9; the next would start at 12, so four of the eight
  // requested points come back, the last holding sample 9 alone.
  const auto points = build_points(x, 10, 8, 3.0);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points.back().time_secs, 0.9);
  EXPECT_EQ(points.back().rms, 0.5f);
}

}  // namespace
}  // namespace engine::waveform
