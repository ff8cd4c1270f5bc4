// The contrast a fade leaves between the bars on either side of its middle:
// it grows while both bars lie in the fade and holds once they leave it, so
// its knee lies half the fade from the middle.
#include "engine/mixing/fade_contrast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace engine::dj_profile_learn {
namespace {

// Bars short enough that the contrast is that of the gains at the offset.
constexpr double kShortBar = 0.01;

std::vector<double> contrasts(FadeCurve curve, double fade_secs, const std::vector<double>& offsets, double share) {
  const BarsAround bars = bar_powers(curve, fade_secs, offsets, kShortBar);
  std::vector<double> out;
  for (std::size_t h = 0; h < offsets.size(); ++h) out.push_back(contrast(bars.before[h], bars.after[h], share));
  return out;
}

// A band of the outgoing song alone: a linear fade of 8 s grows its contrast
// in a straight line, h ÷ 4, up to 1 at 4 s; an equal-power one as
// tan(π·h ÷ 16), steepening into the same knee; a cut is whole at once.
TEST(FadeContrast, GrowsUpToHalfTheFadeAndHoldsThere) {
  const std::vector<double> offsets = {0.0, 1.0, 2.0, 3.0, 3.9, 5.0, 8.0};
  const std::vector<double> linear = contrasts(FadeCurve::Linear, 8.0, offsets, 0.0);
  const std::vector<double> equal = contrasts(FadeCurve::EqualPower, 8.0, offsets, 0.0);
  const std::vector<double> cut = contrasts(FadeCurve::Linear, 0.0, offsets, 0.0);
  for (std::size_t h = 0; h < offsets.size(); ++h) {
    const double u = std::min(offsets[h], 4.0) / 8.0;
    EXPECT_NEAR(linear[h], 2.0 * u, 0.01) << offsets[h];
    EXPECT_NEAR(equal[h], std::tan(std::numbers::pi / 2.0 * u), 0.01) << offsets[h];
    EXPECT_NEAR(cut[h], 1.0, 1e-12) << offsets[h];
  }
  // An s-curve's gains move fastest in its middle and flatten at its ends:
  // a quarter of its length out its contrast lies above a linear fade's
  // (s(¼) = 5/32: (1 − 2·5/32) = 0.6875), and it too is whole from the knee.
  const std::vector<double> s_curve = contrasts(FadeCurve::SCurve, 8.0, {2.0, 5.0}, 0.0);
  EXPECT_NEAR(s_curve[0], 0.6875, 0.01);
  EXPECT_NEAR(s_curve[1], 1.0, 1e-12);
}

// A band where the incoming song holds `share` of the outgoing one's power:
// two bars of one song each reach the plateau that share stands for, and the
// contrast's sign says which bar is the louder.
TEST(FadeContrast, APlateauBelowOneForABandBothSongsFill) {
  for (const double plateau : {0.1, 0.4, 0.7, 1.0}) {
    EXPECT_NEAR(contrasts(FadeCurve::Linear, 0.0, {1.0}, share_at_plateau(plateau))[0], plateau, 1e-12) << plateau;
  }
  EXPECT_DOUBLE_EQ(amplitude_contrast(1.0, 4.0), -1.0 / 3.0);
  EXPECT_EQ(amplitude_contrast(0.0, 0.0), 0.0);
  // Over a bar that reaches into the fade the knee rounds: the bar that
  // ends at the fade's start is the first whole one.
  const BarsAround bars = bar_powers(FadeCurve::Linear, 8.0, std::vector<double>{3.0, 4.0}, 2.0);
  EXPECT_LT(contrast(bars.before[0], bars.after[0], 0.0), 1.0);
  EXPECT_NEAR(contrast(bars.before[1], bars.after[1], 0.0), 1.0, 1e-12);
}

}  // namespace
}  // namespace engine::dj_profile_learn
