#include "engine/mixing/styled_fade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/mixing/bands.h"
#include "engine/mixing/dj_rework.h"
#include "engine/mixing/sample_buffer.h"
#include "platform/sample_time.h"

namespace engine::djstyles {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// EchoOut's tremolo period, seconds, whatever the tempo.
constexpr double kEchoPeriodSecs = 0.375;

// A ramp from 0 at x = a to 1 at x = a + w.
double ramp(double x, double a, double w) { return std::clamp((x - a) / w, 0.0, 1.0); }
double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

BandGains all(double a, double b) { return {a, a, a, b, b, b}; }

// Each range below is half-open: from its lower bound up to, not including,
// its upper bound.

BandGains smooth(double x) {
  const double bass = smoothstep(ramp(x, 0.45, 0.1));
  const double b_high = x < 0.3 ? 0.4 * x / 0.3 : 0.4 + 0.6 * ramp(x, 0.3, 0.3);
  return {1.0 - bass, 1.0 - ramp(x, 0.4, 0.4), 1.0 - ramp(x, 0.2, 0.4), bass, ramp(x, 0.2, 0.5), b_high};
}

BandGains drop(double x) {
  if (x < 0.7) return {1.0, 1.0, 1.0, 0.0, 0.0, 0.35 * x / 0.7};
  if (x < 0.75) {
    const double p = 1.0 - 0.6 * std::min((x - 0.7) / 0.05, 1.0);
    return {p, p, 0.5 * p, 0.0, 0.0, 0.35 * p};
  }
  const double q = 0.4 + 0.6 * ramp(x, 0.75, 0.05);
  return {0.0, 0.0, 0.0, q, q, q};
}

BandGains echo_out(double x, std::size_t i, double sample_rate) {
  const double pulse = 0.5 + 0.5 * std::sin(kTwoPi * static_cast<double>(i) / (kEchoPeriodSecs * sample_rate));
  const double base = x < 0.4 ? 1.0 - 1.75 * x : 0.3 * (1.0 - ramp(x, 0.4, 0.4));
  const double echo = x > 0.15 ? 0.5 * (1.0 - std::min((x - 0.15) / 0.7, 1.0)) * pulse : 0.0;
  const double k = std::min(base + echo, 1.0);
  const double a_high = x < 0.3 ? k : k * (1.0 - ramp(x, 0.3, 0.3));
  return {0.8 * k, k, a_high, ramp(x, 0.25, 0.35), ramp(x, 0.4, 0.35), ramp(x, 0.5, 0.3)};
}

BandGains filter_sweep(double x) {
  return {1.0 - smoothstep(std::min(x / 0.4, 1.0)),
          1.0 - smoothstep(ramp(x, 0.15, 0.5)),
          1.0 - smoothstep(ramp(x, 0.3, 0.5)),
          ramp(x, 0.2, 0.4),
          ramp(x, 0.35, 0.4),
          ramp(x, 0.5, 0.4)};
}

BandGains backspin(double x) {
  if (x < 0.7) return {1.0, 1.0, 1.0, 0.0, 0.0, 0.25 * x / 0.7};
  if (x < 0.8) {
    const double fall = 1.0 - std::min((x - 0.7) / 0.1, 1.0);
    const double a = fall * fall;
    return {a, a, a, 0.0, 0.0, 0.25};
  }
  const double h = ramp(x, 0.8, 0.05);
  return {0.0, 0.0, 0.0, h, h, 0.25 + 0.75 * h};
}

BandGains double_drop(double x) {
  if (x < 0.6) return {1.0, 1.0, 1.0, 0.0, 0.0, 0.5 * x / 0.6};
  if (x < 0.65) {
    const double h = (x - 0.6) / 0.05;
    const double a = 1.0 - 0.3 * h;
    return {a, a, a, 0.7 * h, 0.7 * h, 0.5 + 0.2 * h};
  }
  if (x < 0.85) return all(0.7 * (1.0 - (x - 0.65) / 0.2), 0.7);
  return all(0.0, 0.7 + 0.3 * ramp(x, 0.85, 0.15));
}

BandGains beat_mash(double x) {
  if (x < 0.2) return all(1.0, 0.0);
  if (x < 0.5) {
    const double t = (x - 0.2) / 0.3;
    return {1.0, 1.0, 1.0, 0.0, 0.7 * t, 0.8 * t};
  }
  if (x < 0.75) {
    const double a_rest = 1.0 - ramp(x, 0.5, 0.25);
    return {1.0 - ramp(x, 0.45, 0.1), a_rest, a_rest, ramp(x, 0.45, 0.1), 0.7, 0.8};
  }
  const double u = ramp(x, 0.75, 0.15);
  return {0.0, 0.0, 0.0, 1.0, 0.7 + 0.3 * u, 0.8 + 0.2 * u};
}

BandGains power_down(double x) {
  if (x < 0.4) return all(1.0, 0.0);
  if (x < 0.55) {
    const double fall = 1.0 - (x - 0.4) / 0.15;
    return all(fall * fall, 0.0);
  }
  if (x < 0.65) return all(0.0, 0.0);
  if (x < 0.8) {
    const double rise = (x - 0.65) / 0.15;
    return all(0.0, rise * rise);
  }
  return all(0.0, 1.0);
}

BandGains scratch_cut(double x) {
  if (x < 0.3) return all(1.0, 0.0);
  if (x < 0.7) {
    const double m = (x - 0.3) / 0.4;
    // A chirp whose rate rises through the section.
    const double e = 0.5 + 0.5 * std::sin(kTwoPi * x * (12.0 * m + 4.0));
    return all(std::max((1.0 - 0.5 * m) * e, 0.0), std::max(0.5 * m + m * (1.0 - 0.5 * m) * (1.0 - e), 0.0));
  }
  if (x < 0.85) {
    const double v = (x - 0.7) / 0.15;
    const double e = 0.5 + 0.5 * std::sin(kTwoPi * 8.0 * x);
    return all(std::max((1.0 - v) * 0.3 * e, 0.0), std::min(0.7 + 0.3 * v, 1.0));
  }
  return all(0.0, 1.0);
}

// Where a style's table steps a gain, as fractions of the fade.
std::span<const double> gain_steps(DjStyle style) {
  static constexpr double kDrop[] = {0.7, 0.75};
  static constexpr double kEchoOut[] = {0.15};
  static constexpr double kBeatMash[] = {0.5};
  static constexpr double kScratchCut[] = {0.3, 0.7};
  switch (style) {
    case DjStyle::Drop:
      return kDrop;
    case DjStyle::EchoOut:
      return kEchoOut;
    case DjStyle::BeatMash:
      return kBeatMash;
    case DjStyle::ScratchCut:
      return kScratchCut;
    default:
      return {};
  }
}

BandGains operator-(const BandGains& p, const BandGains& q) {
  return {p.a_low - q.a_low, p.a_mid - q.a_mid, p.a_high - q.a_high,
          p.b_low - q.b_low, p.b_mid - q.b_mid, p.b_high - q.b_high};
}

BandGains operator*(double k, const BandGains& p) {
  return {k * p.a_low, k * p.a_mid, k * p.a_high, k * p.b_low, k * p.b_mid, k * p.b_high};
}

// The sum of the six gains' magnitudes.
double size(const BandGains& g) {
  return std::abs(g.a_low) + std::abs(g.a_mid) + std::abs(g.a_high) + std::abs(g.b_low) + std::abs(g.b_mid) +
         std::abs(g.b_high);
}

// One step of a gain table spread over an edit crossfade that starts at the
// step: over samples [at, at + len) the jump is taken back, in full at the
// start and not at all by the end.
struct StepRamp {
  std::size_t at = 0, len = 0;
  BandGains jump;
};

std::vector<StepRamp> step_ramps(DjStyle style, std::size_t n, std::uint32_t sample_rate) {
  const double len = static_cast<double>(n);
  const auto gains_at = [&](std::size_t i) { return band_gains(style, static_cast<double>(i) / len, i, sample_rate); };
  std::vector<StepRamp> ramps;
  // Before the fade A plays whole and B not at all; a table that starts
  // elsewhere (EchoOut's A low at 0.8) steps there, at the fade's first
  // sample.
  const BandGains entry = gains_at(0) - all(1.0, 0.0);
  if (size(entry) > 0.0) ramps.push_back({0, edit_ramp_len(sample_rate, n), entry});
  for (const double x : gain_steps(style)) {
    // The first sample whose progress reaches the step.
    std::size_t at = platform::saturating_index(std::ceil(x * len));
    while (at > 0 && static_cast<double>(at - 1) / len >= x) --at;
    while (at < n && static_cast<double>(at) / len < x) ++at;
    if (at == 0 || at >= n) continue;
    // The new piece of a table starts at its bound, but EchoOut's echo only
    // past it: the step lies before that sample or the next, whichever
    // jumps.
    BandGains jump = gains_at(at) - gains_at(at - 1);
    if (at + 1 < n) {
      const BandGains next = gains_at(at + 1) - gains_at(at);
      if (size(next) > size(jump)) {
        jump = next;
        ++at;
      }
    }
    ramps.push_back({at, edit_ramp_len(sample_rate, n - at), jump});
  }
  return ramps;
}

}  // namespace

BandGains band_gains(DjStyle style, double x, std::size_t i, double sample_rate) {
  switch (style) {
    case DjStyle::Smooth:
      return smooth(x);
    case DjStyle::Drop:
      return drop(x);
    case DjStyle::EchoOut:
      return echo_out(x, i, sample_rate);
    case DjStyle::FilterSweep:
      return filter_sweep(x);
    case DjStyle::Backspin:
      return backspin(x);
    case DjStyle::DoubleDrop:
      return double_drop(x);
    case DjStyle::BeatMash:
      return beat_mash(x);
    case DjStyle::PowerDown:
      return power_down(x);
    case DjStyle::ScratchCut:
      return scratch_cut(x);
  }
  return smooth(x);
}

void apply_dj_style_into(DjStyle style, std::span<const float> a_left, std::span<const float> a_right,
                         std::span<const float> b_left, std::span<const float> b_right, std::optional<double> bpm_a,
                         std::uint32_t sample_rate, std::span<float> out_left, std::span<float> out_right,
                         crossfade::SongGains gains) {
  const std::size_t n = a_left.size();
  if (n == 0) return;
  // The four working copies, reworked together, then, one channel at a
  // time, the bands of A's and B's copy: each mid band in place of its copy
  // and A's low band in the output itself (an output sample is written only
  // after its bands are read), the other three in this buffer.  Seven
  // lengths of the fade in all, faulted in as a few huge pages.
  std::vector<float> arena = mixing::sample_buffer(7 * n);
  const auto part = [&](std::size_t k) { return std::span<float>(arena).subspan(k * n, n); };
  const auto copy_in = [n](std::span<const float> from, std::span<float> to, float gain) {
    // The rest stays zero.
    std::transform(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(n, from.size())), to.begin(),
                   [gain](float x) { return x * gain; });
  };
  FadeSlice a{part(0), part(1)}, b{part(2), part(3)};
  copy_in(a_left, a.left, gains.a);
  copy_in(a_right, a.right, gains.a);
  copy_in(b_left, b.left, gains.b);
  copy_in(b_right, b.right, gains.b);
  rework_audio(style, a, b, bpm_a, sample_rate);

  const std::span<float> a_high = part(4), b_low = part(5), b_high = part(6);
  const double rate = sample_rate;
  const double len = static_cast<double>(n);
  const std::vector<StepRamp> ramps = step_ramps(style, n, sample_rate);
  const auto render = [&](std::span<float> a_mid, std::span<float> b_mid, std::span<float> out) {
    const std::span<float> a_low = out.first(n);
    crossfade::split_bands_into(a_mid, sample_rate, a_low, a_mid, a_high);
    crossfade::split_bands_into(b_mid, sample_rate, b_low, b_mid, b_high);
    for (std::size_t i = 0; i < n; ++i) {
      BandGains g = band_gains(style, static_cast<double>(i) / len, i, rate);
      for (const StepRamp& r : ramps) {
        if (i >= r.at && i - r.at < r.len) g = g - (1.0 - edit_weight(i - r.at, r.len)) * r.jump;
      }
      out[i] = static_cast<float>(g.a_low) * a_low[i] + static_cast<float>(g.a_mid) * a_mid[i] +
               static_cast<float>(g.a_high) * a_high[i] + static_cast<float>(g.b_low) * b_low[i] +
               static_cast<float>(g.b_mid) * b_mid[i] + static_cast<float>(g.b_high) * b_high[i];
    }
  };
  render(a.left, b.left, out_left);
  render(a.right, b.right, out_right);
}

StereoBuffer apply_dj_style(DjStyle style, std::span<const float> a_left, std::span<const float> a_right,
                            std::span<const float> b_left, std::span<const float> b_right, std::optional<double> bpm_a,
                            std::uint32_t sample_rate) {
  const std::size_t n = a_left.size();
  StereoBuffer out{mixing::sample_buffer(n), mixing::sample_buffer(n)};
  apply_dj_style_into(style, a_left, a_right, b_left, b_right, bpm_a, sample_rate, out.left, out.right);
  return out;
}

}  // namespace engine::djstyles
