// The bar contrast on generated mixes whose sound is known band by band:
// two songs of unlike chords, and a drum both play alike, beat-matched.
#include "engine/mixing/bar_contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/mixing/render.h"

namespace engine::dj_profile_learn {
namespace {

constexpr std::uint32_t kRate = 22050;
constexpr double kBpm = 124.0;
constexpr double kBarSecs = 4.0 * 60.0 / kBpm;
constexpr double kHalfSecs = 26.0;  // the window's half-width, the marker in its middle

// A held chord of sines (Hz), its level pulsing with every beat as played
// parts do.
double chord(const std::vector<double>& hz, double t) {
  const double beat = std::fmod(t * kBpm / 60.0, 1.0);
  double sum = 0.0;
  for (const double f : hz) sum += std::sin(2.0 * std::numbers::pi * f * t);
  return 0.08 * (0.6 + 0.4 * std::exp(-4.0 * beat)) * sum;
}

// A kick on every beat: a falling sine burst, loud.
double kick(double t) {
  const double since = std::fmod(t * kBpm / 60.0, 1.0) * 60.0 / kBpm;
  return 0.9 * std::exp(-since / 0.06) *
         std::sin(2.0 * std::numbers::pi * (50.0 + 60.0 * std::exp(-since / 0.02)) * since);
}

// ±26 s around a fade of `curve` over fade_secs centred on the window's
// middle, from a chord in A to one in E flat; with `shared`, both songs
// also play the same kick in phase, so it passes under both faders.
std::vector<float> window(std::uint8_t curve, double fade_secs, bool shared) {
  std::vector<float> w(static_cast<std::size_t>(2.0 * kHalfSecs * kRate));
  const std::vector<double> out_hz = {220.0, 277.2, 329.6, 880.0, 1760.0};
  const std::vector<double> in_hz = {311.1, 392.0, 466.2, 1244.5, 2489.0};
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double x = std::clamp((t - kHalfSecs) / fade_secs + 0.5, 0.0, 1.0);
    const crossfade::FadeGains g = crossfade::fade_gains(curve, x);
    double sum = g.out * chord(out_hz, t) + g.in * chord(in_hz, t);
    if (shared) sum += (g.out + g.in) * kick(t);
    w[i] = static_cast<float>(sum);
  }
  return w;
}

std::optional<BarContrastReading> read(const std::vector<float>& w) {
  return bar_contrast_fade_secs(w, kRate, w.size() / 2, kBarSecs);
}

// A kick both songs play alike adds in phase under a linear fade and keeps
// the mix's power, as an equal-power fade of unlike songs would; the fade
// is heard in the chords, where the songs part, and reads as it does
// without the kick: within 30 % of the truth and of each other, the mix not
// taken for one whose faders both went down.
TEST(BarContrast, ASoundBothSongsPlayAlikeDoesNotChangeTheFadeRead) {
  for (const auto& [curve, name] :
       {std::pair{crossfade::kCurveLinear, "linear"}, std::pair{crossfade::kCurveEqualPower, "equal-power"}}) {
    for (const double secs : {4.0, 8.0, 16.0}) {
      const auto alone = read(window(curve, secs, false));
      const auto with_kick = read(window(curve, secs, true));
      ASSERT_TRUE(alone && with_kick) << name << " " << secs << " s";
      EXPECT_NEAR(alone->secs, secs, 0.3 * secs) << name << " " << secs << " s, chords alone";
      EXPECT_NEAR(with_kick->secs, secs, 0.3 * secs) << name << " " << secs << " s, with the kick";
      EXPECT_NEAR(with_kick->secs, alone->secs, 0.15 * secs) << name << " " << secs << " s";
      EXPECT_FALSE(with_kick->both_faders_down) << name << " " << secs << " s";
    }
  }
}

// A linear fade and an s-curve halve the power alike and leave alike
// contrasts, the s-curve's as a linear fade's about 1.4 times shorter: the
// reading between the two lengths leans to the linear one, the usual
// fader, so a linear fade is not read long by a sixth (within 15 %) and an
// s-curve still reads within 25 %.
TEST(BarContrast, ReadsALinearFadeWithoutTheSCurvesLength) {
  for (const auto& [curve, name, tolerance] :
       {std::tuple{crossfade::kCurveLinear, "linear", 0.15}, std::tuple{crossfade::kCurveSCurve, "s-curve", 0.25}}) {
    for (const double secs : {4.0, 8.0, 16.0, 24.0}) {
      const auto r = read(window(curve, secs, false));
      ASSERT_TRUE(r) << name << " " << secs << " s";
      EXPECT_NEAR(r->secs, secs, tolerance * secs) << name << " " << secs << " s";
      EXPECT_FALSE(r->both_faders_down) << name << " " << secs << " s";
    }
  }
}

// Gains that dip deep over the middle ((1 − x)² and x²: an eighth of the
// power there) are flagged for the level to read, with the contrast's own
// reading kept.
TEST(BarContrast, FlagsADeepDipAndKeepsItsReading) {
  std::vector<float> dipped(static_cast<std::size_t>(2.0 * kHalfSecs * kRate));
  const std::vector<double> out_hz = {220.0, 277.2, 329.6, 880.0, 1760.0};
  const std::vector<double> in_hz = {311.1, 392.0, 466.2, 1244.5, 2489.0};
  for (std::size_t i = 0; i < dipped.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double x = std::clamp((t - kHalfSecs) / 8.0 + 0.5, 0.0, 1.0);
    dipped[i] = static_cast<float>((1.0 - x) * (1.0 - x) * chord(out_hz, t) + x * x * chord(in_hz, t));
  }
  const auto deep = read(dipped);
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->both_faders_down);
  EXPECT_GT(deep->secs, 0.0);
}

}  // namespace
}  // namespace engine::dj_profile_learn
