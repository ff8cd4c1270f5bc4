// The stretch on music as DJs play it: dense produced songs (side-chained
// pads, an off-beat bass, sixteenth plucks, reverb, kicks and claps), where
// no hit stands far above what lies under it.  B is stretched onto A's
// tempo and its beats must stay where the ratio puts them, or its tail
// flams against A's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/mixing/time_stretch.h"
#include "tests/support/attack_shifts.h"
#include "tests/support/productions.h"

namespace engine::time_stretch {
namespace {

using testsupport::Production;

constexpr double kSongSecs = 20.0;

struct DenseStretch {
  testsupport::ProducedSong song;
  std::vector<float> mono_in;
  std::vector<float> mono_out;
};

std::vector<float> mono_of(const std::vector<float>& l, const std::vector<float>& r) {
  std::vector<float> m(std::min(l.size(), r.size()));
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (l[i] + r[i]);
  return m;
}

DenseStretch stretched(const Production& p, double ratio) {
  DenseStretch d{testsupport::produce(p), {}, {}};
  const auto y = time_stretch_stereo(d.song.audio.left, d.song.audio.right, p.sample_rate, ratio);
  EXPECT_TRUE(y.has_value());
  d.mono_in = mono_of(d.song.audio.left, d.song.audio.right);
  if (y) d.mono_out = mono_of(y->left, y->right);
  return d;
}

double rms(const std::vector<float>& y, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(y[i]) * y[i];
  return std::sqrt(e / static_cast<double>(std::max<std::size_t>(to - from, 1)));
}

// The largest |y[i + 1] − 2·y[i] + y[i − 1]| for i in [from, to).
double max_second_difference(const std::vector<float>& y, std::size_t from, std::size_t to) {
  double best = 0.0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i + 1 < y.size(); ++i) {
    best = std::max(best, std::abs(static_cast<double>(y[i + 1]) - 2.0 * y[i] + y[i - 1]));
  }
  return best;
}

class DenseMusic : public ::testing::TestWithParam<double> {};

TEST_P(DenseMusic, BeatAttacksKeepTheirPlace) {
  const double ratio = GetParam();
  for (const Production& p : testsupport::dense_songs(kSongSecs)) {
    const DenseStretch d = stretched(p, ratio);
    const auto shifts = testsupport::attack_shifts(d.mono_in, d.mono_out, p.sample_rate, ratio, d.song.kicks);
    ASSERT_GE(shifts.size(), d.song.kicks.size() * 9 / 10) << p.name;
    const auto s = testsupport::summarize_shifts(shifts);
    std::printf("%-24s ratio %.4f: %5.1f %% within 3 ms, 90th percentile %.2f ms, largest %.2f ms\n", p.name.c_str(),
                ratio, 100.0 * s.within_3ms, 1000.0 * s.p90, 1000.0 * s.largest);
    EXPECT_GE(s.within_3ms, 0.9) << p.name;
    EXPECT_LE(s.largest, 0.010) << p.name;
  }
}

TEST_P(DenseMusic, KeepsTheLevelWithoutClicks) {
  // Two seconds at a time, the stretch against the source it plays: the
  // level within 0.5 dB, and no sample bends more sharply (second
  // difference) than the sharpest of the music around it.
  const double ratio = GetParam();
  for (const Production& p : testsupport::dense_songs(kSongSecs)) {
    const DenseStretch d = stretched(p, ratio);
    const std::size_t rate = p.sample_rate, block = 2 * rate;
    const std::size_t covered = d.mono_out.size() - rate / 10;
    for (std::size_t at = rate / 10; at + block <= covered; at += block) {
      const auto src = [&](std::size_t i) {
        return std::min(d.mono_in.size(), static_cast<std::size_t>(std::lround(static_cast<double>(i) * ratio)));
      };
      const double level =
          20.0 * std::log10(rms(d.mono_out, at, at + block) / rms(d.mono_in, src(at), src(at + block)));
      EXPECT_NEAR(level, 0.0, 0.5) << p.name << " at " << static_cast<double>(at) / rate << " s";
      const double own = max_second_difference(d.mono_in, src(at) - rate / 20, src(at + block) + rate / 20);
      EXPECT_LE(max_second_difference(d.mono_out, at, at + block), 1.25 * own)
          << p.name << " at " << static_cast<double>(at) / rate << " s";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ratios, DenseMusic, ::testing::Values(0.92, 0.9375, 0.96, 0.98, 1.02, 1.04, 1.06, 1.08));

}  // namespace
}  // namespace engine::time_stretch
