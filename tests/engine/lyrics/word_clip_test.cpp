// The word clip: where it starts and ends, its fades and its peak limit, on
// small signals whose sign changes sit at known samples.  At 10 kHz the
// lead-in is 500 samples, the snap radius 20, the fades 30 and 150.
#include "engine/lyrics/word_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace engine::word_clip {
namespace {

constexpr std::uint32_t kRate = 10000;

// Two seconds at level, the sign flipping at each of flips (sample indexes).
std::vector<float> level(float value, std::vector<std::size_t> flips = {}) {
  std::vector<float> x(2 * kRate);
  float v = value;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::ranges::find(flips, i) != flips.end()) v = -v;
    x[i] = v;
  }
  return x;
}

float gain(std::size_t k, std::size_t f) {
  return (1.0f - std::cos(static_cast<float>(k) / static_cast<float>(f) * std::numbers::pi_v<float>)) * 0.5f;
}

TEST(WordClip, StartsFiftyMillisecondsEarlyAndFadesBothEnds) {
  const auto clip = cut_word_clip(level(0.5f), kRate, 1.0, 0.5);
  ASSERT_TRUE(clip.has_value());
  ASSERT_EQ(clip->size(), 5000u);
  EXPECT_EQ((*clip)[0], 0.0f);
  EXPECT_FLOAT_EQ((*clip)[10], 0.5f * gain(10, 30));
  EXPECT_FLOAT_EQ((*clip)[29], 0.5f * gain(29, 30));
  EXPECT_EQ((*clip)[30], 0.5f);
  EXPECT_EQ((*clip)[5000 - 151], 0.5f);
  EXPECT_FLOAT_EQ((*clip)[5000 - 150], 0.5f * gain(149, 150));
  EXPECT_FLOAT_EQ((*clip)[5000 - 2], 0.5f * gain(1, 150));
  EXPECT_EQ(clip->back(), 0.0f);
}

TEST(WordClip, EndsMoveToTheNearestSignChangeWithinTwoMilliseconds) {
  const struct {
    std::vector<std::size_t> flips;  // x[i] and x[i + 1] differ in sign for each flip at i + 1
    std::size_t first;               // index of the clip's first sample in the song
    std::size_t size;
  } cases[] = {
      {{}, 9500, 5000},
      {{9510}, 9509, 5000},         // start: the change between 9509 and 9510
      {{9496, 9506}, 9495, 5000},   // two at distance 5: the lower
      {{9481}, 9480, 5000},         // at the window's lower edge
      {{9480}, 9500, 5000},         // just outside it
      {{14512}, 9500, 5011},        // the end moves to 14511
      {{9510, 14505}, 9509, 4995},  // both move
  };
  for (const auto& c : cases) {
    const std::vector<float> x = level(0.5f, c.flips);
    const auto clip = cut_word_clip(x, kRate, 1.0, 0.5);
    ASSERT_TRUE(clip.has_value());
    ASSERT_EQ(clip->size(), c.size) << c.flips.size();
    // Past the fade-in, the clip is the song itself.
    EXPECT_EQ((*clip)[100], x[c.first + 100]);
  }
}

TEST(WordClip, MinusZeroCountsAsASignChange) {
  std::vector<float> x = level(0.5f);
  x[9505] = 0.0f;
  x[9506] = -0.0f;
  const auto clip = cut_word_clip(x, kRate, 1.0, 0.5);
  ASSERT_TRUE(clip.has_value());
  // From sample 9505 (0.0 then −0.0), not from the target 9500.
  EXPECT_EQ((*clip)[1], 0.0f);
  EXPECT_FLOAT_EQ((*clip)[2], 0.5f * gain(2, 30));
  EXPECT_EQ(clip->size(), 5000u);
}

TEST(WordClip, TheEndOfTheSongBoundsTheClip) {
  const std::vector<float> x = level(0.5f);
  // From 0: no lead-in is left, so the clip starts at sample 0.
  EXPECT_EQ(cut_word_clip(x, kRate, 0.0, 0.5)->size(), 5000u);
  EXPECT_EQ(cut_word_clip(x, kRate, 0.02, 0.5)->size(), 5000u);
  // A duration past the end stops at the last sample.
  EXPECT_EQ(cut_word_clip(x, kRate, 1.8, 5.0)->size(), 20000u - 17500u);
  EXPECT_EQ(cut_word_clip(x, kRate, 1.8, 1e300)->size(), 20000u - 17500u);
  // Nothing to cut from the last position on.
  EXPECT_EQ(cut_word_clip(x, kRate, 2.1, 0.5), std::nullopt);
  EXPECT_EQ(cut_word_clip(x, kRate, 60.0, 0.5), std::nullopt);
  EXPECT_EQ(cut_word_clip(std::vector<float>(3, 0.5f), 100, 0.07, 0.5)->size(), 1u);
  EXPECT_EQ(cut_word_clip(std::vector<float>(3, 0.5f), 100, 0.08, 0.5), std::nullopt);
  EXPECT_EQ(cut_word_clip({}, kRate, 0.0, 0.5), std::nullopt);
  // A negative duration counts as none.
  EXPECT_TRUE(cut_word_clip(x, kRate, 1.0, -1.0)->empty());
}

TEST(WordClip, AClipShorterThanTheFadesIsFadedByBoth) {
  const auto clip = cut_word_clip(level(0.5f), kRate, 1.0, 0.001);
  ASSERT_TRUE(clip.has_value());
  ASSERT_EQ(clip->size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_FLOAT_EQ((*clip)[k], 0.5f * gain(k, 30) * gain(9 - k, 150)) << k;
  }
}

TEST(WordClip, APeakAboveTheLimitIsBroughtDownToIt) {
  const auto loud = cut_word_clip(level(1.0f), kRate, 1.0, 0.5);
  ASSERT_TRUE(loud.has_value());
  EXPECT_EQ(*std::ranges::max_element(*loud), 0.95f);
  EXPECT_EQ((*loud)[1000], 0.95f);
  const auto at_limit = cut_word_clip(level(0.95f), kRate, 1.0, 0.5);
  EXPECT_EQ((*at_limit)[1000], 0.95f);
  const auto below = cut_word_clip(level(-0.25f), kRate, 1.0, 0.5);
  EXPECT_EQ((*below)[1000], -0.25f);
}

}  // namespace
}  // namespace engine::word_clip
