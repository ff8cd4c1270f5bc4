#include "engine/mixing/limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/songs.h"

namespace engine::limiter {
namespace {

constexpr std::uint32_t kRate = 44100;

float peak(const std::vector<float>& v) {
  float p = 0.0f;
  for (float x : v) p = std::max(p, std::abs(x));
  return p;
}

// A tone of `level` for `seconds`, with a burst at `loud` times the level
// over [from, to) seconds.
std::vector<float> tone(double freq, double level, double seconds, double loud = 1.0, double from = 0.0,
                        double to = 0.0) {
  return testsupport::sampled(seconds, kRate, [=](double t) {
    return (t >= from && t < to ? loud : 1.0) * level * std::sin(2.0 * std::numbers::pi * freq * t);
  });
}

TEST(Limiter, LeavesATransitionWithinFullScaleBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> left, right;
  };
  std::vector<float> full = tone(150, 1.0, 1.0);
  full[1000] = 1.0f;
  full[2000] = -1.0f;
  std::vector<float> with_nan = tone(150, 0.9, 1.0);
  with_nan[500] = nan;
  const Case cases[] = {
      {"silence", std::vector<float>(kRate, 0.0f), std::vector<float>(kRate, 0.0f)},
      {"peaks of 0.999", tone(150, 0.999, 1.0), tone(660, 0.999, 1.0)},
      {"peaks of exactly 1", full, full},
      {"a NaN", with_nan, tone(150, 0.5, 1.0)},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<float> left = c.left, right = c.right;
    EXPECT_TRUE(limit_peaks(left, right, kRate).empty()) << c.what;
    // Bit for bit (a NaN stays the NaN it was); memcmp of an empty
    // vector's null data is undefined, so those are compared by size alone.
    ASSERT_EQ(left.size(), c.left.size()) << c.what;
    ASSERT_EQ(right.size(), c.right.size()) << c.what;
    if (!left.empty()) {
      EXPECT_EQ(0, std::memcmp(left.data(), c.left.data(), left.size() * sizeof(float))) << c.what;
    }
    if (!right.empty()) {
      EXPECT_EQ(0, std::memcmp(right.data(), c.right.data(), right.size() * sizeof(float))) << c.what;
    }
  }
}

TEST(Limiter, TakesEveryPeakBackToFullScaleWithOneGainForBothChannels) {
  // A tone at 0.8 that swells to 1.4 in the left channel for 200 ms, the
  // right channel a quieter tone: both dip together, the right one too.
  const std::vector<float> in_left = tone(150, 0.8, 2.0, 1.75, 1.0, 1.2);
  const std::vector<float> in_right = tone(440, 0.3, 2.0);
  std::vector<float> left = in_left, right = in_right;
  const Changed changed = limit_peaks(left, right, kRate);
  ASSERT_FALSE(changed.empty());
  EXPECT_LE(peak(left), 1.0f);
  EXPECT_LE(peak(right), 1.0f);
  // Just enough: the loudest peaks come out at full scale, not far below.
  EXPECT_GT(peak(left), 0.99f);
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::abs(in_left[i]) > 0.05f && std::abs(in_right[i]) > 0.05f) {
      ASSERT_NEAR(left[i] / in_left[i], right[i] / in_right[i], 1e-5) << i;
    }
  }
  // Outside the dip every sample is as it was.
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (i < changed.from || i >= changed.to) {
      ASSERT_EQ(left[i], in_left[i]) << i;
      ASSERT_EQ(right[i], in_right[i]) << i;
    }
  }
}

TEST(Limiter, TheGainFallsOneAttackBeforeThePeakAndClimbsBackAtTheRelease) {
  // A single sample of 2 in silence-free quiet noise: the gain needs to be
  // one half (−6 dB) there, starts falling 5 ms earlier and is back at 1
  // some 6 dB ÷ 20 dB/s = 300 ms later.
  std::vector<float> left(2 * kRate, 0.1f), right(2 * kRate, 0.1f);
  const std::size_t at = kRate / 2;
  left[at] = 2.0f;
  const Changed changed = limit_peaks(left, right, kRate);
  const double attack = kLimiterAttackSecs * kRate;
  EXPECT_NEAR(static_cast<double>(at - changed.from), attack, 3.0);  // whole samples of half an attack
  EXPECT_LE(left[at], 1.0f);
  EXPECT_GT(left[at], 0.999f);
  const double release = 20.0 * std::log10(2.0) / kLimiterReleaseDbPerSec * kRate;
  EXPECT_NEAR(static_cast<double>(changed.to - at), release, 0.01 * kRate);
  // Falling without a step and climbing back steadily.
  for (std::size_t i = changed.from + 1; i < at; ++i) ASSERT_LE(right[i], right[i - 1]) << i;
  for (std::size_t i = at + 1; i < changed.to; ++i) ASSERT_GE(right[i], right[i - 1]) << i;
  EXPECT_LT(right[changed.from] - right[changed.from + 1], 1e-4f);
}

TEST(Limiter, APeakWithinTheFirstAttackIsLimitedToo) {
  // Two full-scale songs summed from the first sample: the look-ahead
  // cannot begin before the transition, so the ramp starts dipped.
  const auto attack = static_cast<std::size_t>(kLimiterAttackSecs * kRate);
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, attack / 2, attack - 1, attack, attack + 1}) {
    std::vector<float> left(kRate, 0.5f), right(kRate, 0.5f);
    left[at] = 2.0f;
    right[at] = -1.6f;
    ASSERT_FALSE(limit_peaks(left, right, kRate).empty()) << at;
    EXPECT_LE(std::abs(left[at]), 1.0f) << at;
    EXPECT_GT(std::abs(left[at]), 0.999f) << at;  // just enough
    EXPECT_LE(std::abs(right[at]), 1.0f) << at;
    EXPECT_LE(peak(left), 1.0f) << at;
    for (std::size_t i = 1; i <= at; ++i) ASSERT_LE(right[i], right[i - 1]) << at << " " << i;
  }
}

TEST(Limiter, APeakBesideANaNIsLimitedAndTheNaNLeft) {
  std::vector<float> left(kRate, 0.5f), right(kRate, 0.5f);
  left[1000] = std::numeric_limits<float>::quiet_NaN();
  right[1000] = 1.5f;
  EXPECT_FALSE(limit_peaks(left, right, kRate).empty());
  EXPECT_LE(right[1000], 1.0f);
  EXPECT_TRUE(std::isnan(left[1000]));
}

TEST(Limiter, DipsWithoutAClick) {
  // A loud low tone, limited by 3 dB for half a second: the limited signal's
  // second difference stays within twice the tone's own.
  const std::vector<float> in = tone(150, 0.8, 2.0, 1.75, 0.7, 1.2);
  std::vector<float> left = in, right = in;
  limit_peaks(left, right, kRate);
  const auto worst = [](const std::vector<float>& y) {
    double w = 0.0;
    for (std::size_t i = 1; i + 1 < y.size(); ++i) w = std::max(w, std::abs(double{y[i + 1]} - 2.0 * y[i] + y[i - 1]));
    return w;
  };
  EXPECT_LE(worst(left), 2.0 * worst(in) / 1.75);
}

}  // namespace
}  // namespace engine::limiter
