/*
 * Pins down how a clip gets edges that do not click. The first tests check the search for the
 * sample nearest a target where the signal changes sign, or the quietest sample if it never does.
 * The later ones check the in-place cleaning, which cuts near 10 ms from each end at such a point,
 * zeroes what lies outside and fades with a quarter sine inside. Expected gains are recomputed
 * from that curve, so a change of fade length or of its first step fails here.
 */
#include "engine/analysis/clip_extractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace engine::clip_extractor {
namespace {

TEST(ZeroCrossing, PicksTheCrossingNearestTheTarget) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::size_t target, radius, expected;
  };
  // Distances are in samples from the target. In the case with several crossings, index 6 is one
  // away from target 7, while the pair at 4 and 5 is at least two away.
  const Case cases[] = {
      {"the member of the pair nearer zero", {0.5f, 0.2f, -0.1f, -0.4f}, 0, 3, 2},
      {"the first member on a tie", {0.5f, 0.2f, -0.2f, -0.4f}, 0, 3, 1},
      {"a sample of exactly 0 counts", {0.5f, 0.3f, 0.0f, 0.2f, 0.4f}, 4, 4, 2},
      {"the nearest of several crossings", {1, -1, -1, -1, -1, 1, -0.5f, -1, -1}, 7, 8, 6},
      {"the lower index among equally near crossings", {-1, 0.1f, -1, -1, -1, 0.1f, -1}, 3, 3, 1},
      {"no crossing: the quietest sample", {0.9f, 0.5f, 0.3f, 0.7f, 0.8f}, 4, 4, 2},
      {"no crossing and nothing quieter: the target", {0.5f, 0.5f, 0.5f, 0.5f}, 2, 2, 2},
      {"a target beyond the end is the last sample", {0.5f, 0.4f, 0.3f, -0.3f}, 99, 0, 3},
      {"a radius past both ends is clamped", {0.5f, -0.5f, 0.6f}, 1, 1000, 1},
      {"outside the radius nothing is seen", {-1, 1, 1, 1, 1, 1, 0.8f, 1}, 6, 1, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_zero_crossing_mono(c.samples, c.target, c.radius), c.expected) << c.name;
  }
  // An empty input yields 0, which is not a valid index into it.
  EXPECT_EQ(find_zero_crossing_mono({}, 5, 5), 0u);
}

// The period is in samples, not hertz, so crossings can be put on known indexes: 100 Hz at 44100
// Hz is a period of 441.
std::vector<float> sine(std::size_t n, double period_samples, double phase = 0.0) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] =
        static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (static_cast<double>(i) - phase) / period_samples));
  }
  return s;
}

TEST(CleanBoundary, EdgesAtTheZeroCrossingsFadesInside) {
  // 44.1 kHz: radius 441 samples, fade-in 529, fade-out 706.  A 100 Hz sine
  // of 8820 samples crosses zero at sample 441 (10 ms) and at sample 8379
  // (10 ms before its end).
  constexpr std::uint32_t kRate = 44100;
  constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2.0f;
  std::vector<float> clip = sine(8820, 441.0);
  // The cleaning overwrites its input, so the gains need an untouched copy to compare with.
  const std::vector<float> original = clip;
  clean_boundary_in_place(clip, kRate);

  for (std::size_t i = 0; i < 441; ++i) ASSERT_EQ(clip[i], 0.0f) << i;
  for (std::size_t i = 8380; i < clip.size(); ++i) ASSERT_EQ(clip[i], 0.0f) << i;
  // Fade-in from 441, whole after 529 samples.
  EXPECT_FLOAT_EQ(clip[442], original[442] * std::sin(kQuarterTurn * (2.0f / 529.0f)));
  // The fade-in gain at offset k is sin of a quarter turn times (k + 1) / 529, so offset 0 is
  // already above zero and offset 528 is whole.
  EXPECT_FLOAT_EQ(clip[441 + 528], original[441 + 528]);
  EXPECT_FLOAT_EQ(clip[441 + 600], original[441 + 600]);
  // Fade-out to 0 at 8379, whole 706 samples before it.
  const std::size_t z = 8379;
  EXPECT_FLOAT_EQ(clip[z], 0.0f);
  // The fade-out counts back from its end point without the extra one: gain 0 at offset 0, about
  // 0.707 at 353 and 1 at 706.
  EXPECT_FLOAT_EQ(clip[z - 353], original[z - 353] * std::sin(kQuarterTurn * (353.0f / 706.0f)));
  EXPECT_FLOAT_EQ(clip[z - 706], original[z - 706]);
  EXPECT_FLOAT_EQ(clip[4000], original[4000]);
}

TEST(CleanBoundary, NoSignChangeCutsAtTheQuietestSample) {
  constexpr std::uint32_t kRate = 1000;  // radius 10, fade-in 12, fade-out 16
  std::vector<float> clip(100, 0.8f);
  clip[4] = 0.3f;  // the quietest sample in the first 20 ms
  clean_boundary_in_place(clip, kRate);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(clip[i], 0.0f);
  // The cut sample keeps the first fade-in step, sin(quarter turn / 12), about 0.13 of 0.3.
  EXPECT_GT(clip[4], 0.0f);
  EXPECT_LT(clip[4], 0.3f);

  std::vector<float> flat(100, 0.8f);
  clean_boundary_in_place(flat, kRate);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(flat[i], 0.0f) << "nothing quieter: cut at 10 ms";
  EXPECT_GT(flat[10], 0.0f);
  // The end point is 100 - 1 - 10 = 89, and the fade-out gain there is 0.
  EXPECT_EQ(flat[89], 0.0f) << "the end point, 10 ms before the end";
  for (std::size_t i = 90; i < 100; ++i) EXPECT_EQ(flat[i], 0.0f);
}

TEST(CleanBoundary, ShortClipsGetFadesOfHalfTheirLength) {
  // 44.1 kHz.  Below 1058 samples both fades are half the clip; from 1058
  // to 1411 only the fade-out is shortened.  The clips are 1.0 but for a 0
  // at each end, so the edges are the first and the last sample and the
  // fade lengths show in the gains.
  constexpr std::uint32_t kRate = 44100;
  constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2.0f;
  struct Case {
    std::size_t length, fade_in, fade_out;
  };
  for (const Case& c : {Case{1000, 500, 500}, Case{1200, 529, 600}, Case{2000, 529, 706}}) {
    std::vector<float> clip(c.length, 1.0f);
    // An exact 0 counts as a crossing, and a radius of 441 around a target 441 samples in just
    // reaches the end sample.
    clip.front() = 0.0f;
    clip.back() = 0.0f;
    clean_boundary_in_place(clip, kRate);
    const auto in = static_cast<float>(c.fade_in);
    const auto out = static_cast<float>(c.fade_out);
    EXPECT_FLOAT_EQ(clip[1], std::sin(kQuarterTurn * (2.0f / in))) << c.length;
    EXPECT_FLOAT_EQ(clip[c.fade_in - 1], 1.0f) << c.length;
    // One sample short of the full fade must still be below 1, which fixes the length exactly.
    EXPECT_LT(clip[c.fade_in - 2], 1.0f) << c.length;
    EXPECT_FLOAT_EQ(clip[c.length - 2], std::sin(kQuarterTurn * (1.0f / out))) << c.length;
    EXPECT_FLOAT_EQ(clip[c.length - 1 - c.fade_out], 1.0f) << c.length;
    EXPECT_LT(clip[c.length - c.fade_out], 1.0f) << c.length;
  }
  // Half of a one-sample clip is a fade of 0 samples, so a division by the fade length would show
  // up as NaN or infinity.
  for (std::size_t length : {1, 2, 5}) {
    std::vector<float> tiny(length, 1.0f);
    clean_boundary_in_place(tiny, kRate);
    for (float v : tiny) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(CleanBoundary, NothingToDo) {
  std::vector<float> empty;
  clean_boundary_in_place(empty, 44100);
  EXPECT_TRUE(empty.empty());
  std::vector<float> clip(100, 0.5f);
  // With a rate of 0 the clip must come back unchanged, not cut or faded.
  clean_boundary_in_place(clip, 0);
  EXPECT_EQ(clip, std::vector<float>(100, 0.5f));
}

}  // namespace
}  // namespace engine::clip_extractor
