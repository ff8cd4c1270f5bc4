#include "engine/analysis/normalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace engine::normalize {
namespace {

std::vector<float> noise(std::size_t n, float amplitude, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> out(n);
  for (float& x : out) x = d(rng);
  return out;
}

// The loudness written out block by block: every block's own sum of
// squares, both gates, the mean in decibels.
double direct_loudness(const std::vector<float>& x) {
  if (x.size() < 17640) return -70.0;
  std::vector<double> kept;
  for (std::size_t start = 0; start + 17640 <= x.size(); start += 4410) {
    double sum = 0.0;
    for (std::size_t i = start; i < start + 17640; ++i) sum += static_cast<double>(x[i]) * x[i];
    if (sum / 17640.0 > 1e-7) kept.push_back(sum / 17640.0);
  }
  if (kept.empty()) return -70.0;
  double mean = 0.0;
  for (double ms : kept) mean += ms;
  mean /= static_cast<double>(kept.size());
  double sum = 0.0;
  int count = 0;
  for (double ms : kept) {
    if (ms > 0.1 * mean) {
      sum += ms;
      ++count;
    }
  }
  return 10.0 * std::log10(sum / count) - 0.691;
}

TEST(MeasureLoudness, NoSamples) {
  const Loudness l = measure_loudness({});
  EXPECT_EQ(l.loudness, -70.0);
  EXPECT_EQ(l.peak, 0.0f);
}

TEST(MeasureLoudness, ShorterThanOneBlockKeepsPeak) {
  std::vector<float> x = noise(17639, 1.0f, 7);
  x[1234] = -1.0f;
  const Loudness l = measure_loudness(x);
  EXPECT_EQ(l.loudness, -70.0);
  EXPECT_EQ(l.peak, 1.0f);
}

TEST(MeasureLoudness, ConstantLevelsFollowTheFormula) {
  // Levels that are powers of two square exactly, so every block sum is
  // exact and the result must equal 10 × log10(level²) − 0.691 to the bit.
  struct Case {
    float level;
    std::size_t samples;
  };
  const Case cases[] = {
      {0.5f, 17640},             // exactly one block: about −6.712
      {-0.5f, 17640 + 4409},     // still one block; the sign does not matter
      {0.25f, 17640 + 4410},     // two blocks
      {1.0f, 44100 * 60},        // a minute at full scale
      {0.0078125f, 44100 * 10},  // 2^-7, well above the absolute gate
      {0.00048828125f, 30000},   // 2^-11: mean square 2.4e-7, just above it
  };
  for (const auto& c : cases) {
    const std::vector<float> x(c.samples, c.level);
    const Loudness l = measure_loudness(x);
    const double square = static_cast<double>(c.level) * c.level;
    EXPECT_EQ(l.loudness, 10.0 * std::log10(square) - 0.691) << c.level << " x " << c.samples;
    EXPECT_EQ(l.peak, std::fabs(c.level));
  }
  EXPECT_NEAR(measure_loudness(std::vector<float>(17640, 0.5f)).loudness, -6.712, 5e-4);
}

TEST(MeasureLoudness, BlocksAtOrBelowTheAbsoluteGateCountAsSilence) {
  // A minute of digital silence, and a constant 2^-12 (mean square 6e-8).
  EXPECT_EQ(measure_loudness(std::vector<float>(44100 * 60, 0.0f)).loudness, -70.0);
  const Loudness quiet = measure_loudness(std::vector<float>(44100 * 5, 0.000244140625f));
  EXPECT_EQ(quiet.loudness, -70.0);
  EXPECT_EQ(quiet.peak, 0.000244140625f);
}

TEST(MeasureLoudness, QuietIntroDropsOutAtTheRelativeGate) {
  // Ten seconds 30 dB below the rest do not lower the result; the few blocks
  // that straddle the change are the only difference from the loud part alone.
  std::vector<float> x(44100 * 10, 0.015625f);
  x.resize(44100 * 40, 0.5f);
  const double loud_alone = 10.0 * std::log10(0.25) - 0.691;
  const double gated = measure_loudness(x).loudness;
  EXPECT_NEAR(gated, loud_alone, 0.05);

  // Within 10 dB the intro stays in and does lower the result.
  std::vector<float> y(44100 * 10, 0.25f);
  y.resize(44100 * 40, 0.5f);
  EXPECT_LT(measure_loudness(y).loudness, loud_alone - 0.5);
}

TEST(MeasureLoudness, MatchesBlockByBlockComputation) {
  // Noise whose level changes every few seconds, with silent and near-silent
  // stretches, at lengths that end on and between block steps.
  for (std::size_t n : {std::size_t{17640}, std::size_t{17640 + 4410 * 3 + 17}, std::size_t{44100 * 30 + 1}}) {
    std::vector<float> x = noise(n, 0.8f, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t segment = i / 50000;
      x[i] *= segment % 4 == 1 ? 0.0f : segment % 4 == 2 ? 0.02f : segment % 4 == 3 ? 0.3f : 1.0f;
    }
    EXPECT_NEAR(measure_loudness(x).loudness, direct_loudness(x), 1e-9) << n;
  }
}

}  // namespace
}  // namespace engine::normalize
