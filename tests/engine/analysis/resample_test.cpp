#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/analysis/audio_data.h"

namespace {

using engine::AudioData;

// Three different vectors, so that each is seen to be resampled on its own.
AudioData make_audio(std::vector<float> mono, std::uint32_t rate) {
  AudioData a;
  a.left = mono;
  a.right = mono;
  for (auto& v : a.left) v *= 2.0f;
  for (auto& v : a.right) v = -v;
  a.mono = std::move(mono);
  a.sample_rate = rate;
  a.channels = 2;
  return a;
}

void expect_channels_follow_mono(const AudioData& out) {
  ASSERT_EQ(out.left.size(), out.mono.size());
  ASSERT_EQ(out.right.size(), out.mono.size());
  for (std::size_t i = 0; i < out.mono.size(); ++i) {
    EXPECT_FLOAT_EQ(out.left[i], 2.0f * out.mono[i]) << i;
    EXPECT_FLOAT_EQ(out.right[i], -out.mono[i]) << i;
  }
}

TEST(Resample, SameRateReturnsEqualAudio) {
  const AudioData in = make_audio({0.1f, -0.2f, 0.3f}, 44100);
  const AudioData out = in.resample(44100);
  EXPECT_EQ(out.mono, in.mono);
  EXPECT_EQ(out.left, in.left);
  EXPECT_EQ(out.right, in.right);
  EXPECT_EQ(out.sample_rate, 44100u);
  EXPECT_EQ(out.channels, 2u);
}

TEST(Resample, HalvingTheRateKeepsEveryOtherFrame) {
  std::vector<float> x;
  for (int i = 0; i < 10; ++i) x.push_back(0.05f * static_cast<float>(i * i) - 0.3f);
  const AudioData out = make_audio(x, 44100).resample(22050);
  ASSERT_EQ(out.frames(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(out.mono[i], x[2 * i]) << i;
  expect_channels_follow_mono(out);
  EXPECT_EQ(out.sample_rate, 22050u);
  EXPECT_EQ(out.channels, 2u);
}

TEST(Resample, DoublingTheRateInterpolatesAndHoldsTheLastFrame) {
  const float x0 = 0.2f, x1 = -0.4f, x2 = 0.6f;
  const AudioData out = make_audio({x0, x1, x2}, 22050).resample(44100);
  const std::vector<float> expected = {x0, (x0 + x1) / 2, x1, (x1 + x2) / 2, x2, x2};
  ASSERT_EQ(out.frames(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(out.mono[i], expected[i]) << i;
  expect_channels_follow_mono(out);
}

// One frame gives floor(ratio) copies of itself: none when the ratio is
// below one.
TEST(Resample, OneFrameGivesTheWholeRatioOfCopies) {
  struct Case {
    std::uint32_t from, to;
    std::size_t frames;
  };
  const Case cases[] = {{22050, 44100, 2}, {8000, 44100, 5}, {44100, 48000, 1}, {44100, 22050, 0}, {48000, 44100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const AudioData out = make_audio({0.25f}, c.from).resample(c.to);
    ASSERT_EQ(out.frames(), c.frames);
    for (float v : out.mono) EXPECT_EQ(v, 0.25f);
    expect_channels_follow_mono(out);
  }
}

// Linear interpolation reproduces a ramp exactly, so every output position
// i × from ÷ to is visible in the output; past the input's end the last
// value holds.
TEST(Resample, OutputPositionsFollowTheRatio) {
  struct Case {
    std::uint32_t from, to;
    std::size_t frames;
  };
  const Case cases[] = {{44100, 48000, 480}, {48000, 44100, 441}, {44100, 16000, 160}, {16000, 44100, 441}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const std::size_t n = c.from / 100;  // 10 ms
    std::vector<float> ramp(n);
    for (std::size_t i = 0; i < n; ++i) ramp[i] = static_cast<float>(i);
    const AudioData out = make_audio(ramp, c.from).resample(c.to);
    ASSERT_EQ(out.frames(), c.frames);
    const double last = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < out.frames(); ++i) {
      const double p = static_cast<double>(i) * c.from / c.to;
      ASSERT_NEAR(out.mono[i], std::min(p, last), 1e-3) << i;
    }
  }
}

// Nothing to resample gives nothing, never a fault: an empty input, a
// target of 0 Hz, or a source that states no rate.
TEST(Resample, DegenerateInputsGiveEmptyAudio) {
  struct Case {
    std::vector<float> mono;
    std::uint32_t from, to;
  };
  const Case cases[] = {{{}, 44100, 22050}, {{0.1f, 0.2f}, 44100, 0}, {{0.1f, 0.2f}, 0, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mono.size() << " frames, " << c.from << " -> " << c.to);
    const AudioData out = make_audio(c.mono, c.from).resample(c.to);
    EXPECT_TRUE(out.mono.empty());
    EXPECT_TRUE(out.left.empty());
    EXPECT_TRUE(out.right.empty());
    EXPECT_EQ(out.sample_rate, c.to);
    EXPECT_EQ(out.channels, 2u);
  }
}

}  // namespace
