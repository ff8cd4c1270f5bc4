// A part of a stretch, made from the input under it, against the same
// samples of the whole stretch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/mixing/time_stretch.h"
#include "tests/support/alignment.h"
#include "tests/support/songs.h"

namespace engine::time_stretch {
namespace {

using testsupport::max_difference;

constexpr std::uint32_t kRate = 22050;
// The stretcher's search tolerance: 15 ms.
constexpr long kTolerance = 331;

class StretchPart : public ::testing::TestWithParam<double> {
 protected:
  static const testsupport::Stereo& song() {
    static const testsupport::Stereo s = [] {
      testsupport::SongSpec spec;
      spec.sample_rate = kRate;
      spec.seconds = 40;
      spec.bpm = 126;
      return testsupport::make_song(spec);
    }();
    return s;
  }
};

TEST_P(StretchPart, HoldsTheWholeStretchsMusicAtTheSamePlaces) {
  const double ratio = GetParam();
  const auto whole = time_stretch_stereo(song().left, song().right, kRate, ratio);
  ASSERT_TRUE(whole.has_value());
  const std::size_t n = whole->left.size();
  struct Range {
    std::size_t from, to;
    bool exact;  // starts within the warm-up: the whole stretch's own search
  };
  const Range ranges[] = {{0, kRate, true},           {3 * kRate, 9 * kRate, true}, {10 * kRate, 23 * kRate, false},
                          {n - 12 * kRate, n, false}, {n - 100, n + 5000, false},   {n + 10, n + 20, false},
                          {5000, 5000, true}};
  for (const auto& r : ranges) {
    const auto part = time_stretch_stereo_part(song().left, song().right, kRate, ratio, r.from, r.to);
    ASSERT_TRUE(part.has_value());
    const std::size_t to = std::min(r.to, n);
    const std::size_t from = std::min(r.from, to);
    ASSERT_EQ(part->left.size(), to - from) << ratio << " " << r.from;
    ASSERT_EQ(part->right.size(), to - from) << ratio << " " << r.from;
    const auto same = [&](const std::vector<float>& w) { return std::span<const float>(w).subspan(from, to - from); };
    if (r.exact) {
      EXPECT_EQ(max_difference(part->left, same(whole->left)), 0.0f) << ratio << " " << r.from;
      EXPECT_EQ(max_difference(part->right, same(whole->right)), 0.0f) << ratio << " " << r.from;
      continue;
    }
    // A second at a time: the part's beats lie where the whole's do, each
    // frame of either within the tolerance of the same nominal place, so
    // never further apart than twice that; and once the two searches meet,
    // exactly.
    const auto w = same(whole->left);
    for (std::size_t at = 0; at + kRate <= part->left.size(); at += kRate) {
      EXPECT_LE(std::abs(testsupport::envelope_lag(w, part->left, at, kRate, 3 * kTolerance)), 2 * kTolerance)
          << ratio << " " << r.from + at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ratios, StretchPart, ::testing::Values(0.85, 118.0 / 126.0, 126.0 / 118.0, 1.2));

TEST(StretchPartPreconditions, RefusesWhatTheWholeStretchRefuses) {
  const std::vector<float> x(1000, 0.1f);
  EXPECT_EQ(time_stretch_stereo_part(x, x, 44100, 0.0, 0, 10).error(), "speed_ratio must be positive");
  EXPECT_EQ(time_stretch_stereo_part(x, x, 0, 1.0, 0, 10).error(), "sample_rate must be positive");
  // Too low a rate to stretch: the input as it is.
  const auto unchanged = time_stretch_stereo_part(x, x, 20, 0.8, 100, 110);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->left, std::vector<float>(10, 0.1f));
}

}  // namespace
}  // namespace engine::time_stretch
