#include "engine/mixing/fade_contrast.h"

#include <cmath>
#include <cstddef>

#include "engine/mixing/render.h"

namespace engine::dj_profile_learn {
namespace {

// Points of a bar at which the gains are averaged: enough that a bar
// reaching a step of a cut reads within 5 % of its share.
constexpr int kPointsPerBar = 24;

// The gains x of the way through the fade; before it (x ≤ 0) and after it
// (x ≥ 1) those of the song playing alone.
crossfade::FadeGains gains(FadeCurve curve, double x) {
  if (x <= 0.0) return {1.0, 0.0};
  if (x >= 1.0) return {0.0, 1.0};
  switch (curve) {
    case FadeCurve::Linear:
      return crossfade::fade_gains(crossfade::kCurveLinear, x);
    case FadeCurve::EqualPower:
      return crossfade::fade_gains(crossfade::kCurveEqualPower, x);
    case FadeCurve::SCurve:
      break;
  }
  return crossfade::fade_gains(crossfade::kCurveSCurve, x);
}

// The squared gains averaged over [from, from + bar_secs), seconds from the
// fade's middle.
BarPowers bar_mean(FadeCurve curve, double fade_secs, double from, double bar_secs) {
  BarPowers mean;
  for (int p = 0; p < kPointsPerBar; ++p) {
    const double t = from + bar_secs * (p + 0.5) / kPointsPerBar;
    // A cut is a step at the middle.
    const double x = fade_secs > 0.0 ? t / fade_secs + 0.5 : (t > 0.0 ? 1.0 : 0.0);
    const crossfade::FadeGains g = gains(curve, x);
    mean.out += g.out * g.out;
    mean.in += g.in * g.in;
  }
  mean.out /= kPointsPerBar;
  mean.in /= kPointsPerBar;
  return mean;
}

}  // namespace

BarsAround bar_powers(FadeCurve curve, double fade_secs, std::span<const double> offsets, double bar_secs) {
  BarsAround bars;
  bars.before.reserve(offsets.size());
  bars.after.reserve(offsets.size());
  for (const double offset : offsets) {
    bars.before.push_back(bar_mean(curve, fade_secs, -offset - bar_secs, bar_secs));
    bars.after.push_back(bar_mean(curve, fade_secs, offset, bar_secs));
  }
  return bars;
}

double amplitude_contrast(double power_before, double power_after) {
  const double b = std::sqrt(power_before);
  const double a = std::sqrt(power_after);
  return b + a > 0.0 ? (b - a) / (b + a) : 0.0;
}

double contrast(const BarPowers& before, const BarPowers& after, double share) {
  return amplitude_contrast(before.out + share * before.in, after.out + share * after.in);
}

double share_at_plateau(double plateau) {
  const double root = (1.0 - plateau) / (1.0 + plateau);
  return root * root;
}

}  // namespace engine::dj_profile_learn
