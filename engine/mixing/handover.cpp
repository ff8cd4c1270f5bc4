#include "engine/mixing/handover.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

#include "engine/mixing/bar_stats.h"
#include "engine/mixing/crossfade.h"
#include "engine/mixing/render.h"
#include "platform/spectral.h"

namespace engine::dj_profile_learn {
namespace {
// The frame (at least this long, a power of two, hop half of it), the
// averaging over about a bar (so that drums' beat-to-beat swing and a
// chord's colour even out), and the stretch at each end of the window taken
// as a song's own.
constexpr double kFrameSecs = 0.05;
constexpr double kBarSecs = 3.5;
constexpr double kOwnSecs = 8.0;
// Third-octave bands from 50 Hz up to 16 kHz or 0.45 of the rate.
constexpr double kLowestBandHz = 50.0;
constexpr double kHighestBandHz = 16000.0;
constexpr double kBandCeilingFraction = 0.45;
// A band counts when the two songs together hold at least this share of
// the loudest band's power (below it, rounding noise would weigh alike).
constexpr double kQuietestBand = 1e-6;
// Below this contrast (sin² of the angle between the two songs' weighted
// spectra) the two ends are one sound: no blend can part them.
constexpr double kLeastContrast = 0.05;
// Below this sum of the two weights at the handover both faders are down.
constexpr double kDeepDip = 0.35;
// Above this mean squared residual (relative to the frame's own square) of
// the frames within kOwnSecs of the marker rebuilt from the ends' bars, the
// ends do not hold what the songs play at the handover.
constexpr double kWorstRebuild = 0.05;
// Above this squared difference per frame (of both weights) between the
// weights and the fade that follows them best, they are no fader's moves.
constexpr double kWorstFadeFit = 0.05;
// Each song's own stretch gives this many bars as atoms, so that its chord
// changes are rebuilt from its own bars, not from the other song; sweeps of
// the rebuilding per frame.
constexpr std::size_t kAtoms = 4;
constexpr int kSweeps = 30;
// The fitted fades: lengths from 0.5 s to 45 s, 2 % apart; centres within
// 1 s of the handover, 0.1 s apart.  The grid is searched first at every
// kCoarseStep-th length and centre, then in full within kCoarseStep steps
// of the best of those: the error changes slowly over that reach (about
// 10 % of the length, 0.5 s of the centre), so its least lies next to the
// best coarse point.  A fit
// shorter than kCutSecs is a cut: averaged over a bar, the two cannot be
// told apart.
constexpr double kShortestFitSecs = 0.5;
constexpr double kLongestFitSecs = 45.0;
constexpr double kFitRatio = 1.02;
constexpr double kCentreReachSecs = 1.0;
constexpr double kCentreStepSecs = 0.1;
constexpr int kCoarseStep = 5;
constexpr double kCutSecs = 2.5;
// A fit shorter than kSharpenBelowSecs may still be a cut: averaging over a
// bar turns a cut into a ramp a bar long, which a short equal-power fade
// rebuilds as well.  Around such a handover (within kSharpReachSecs) the
// powers are averaged over only kSharpSecs, about two beats, and fitted
// again; a fit shorter than that averaging is a cut, while a fade of 4 s
// still reads well over it.
constexpr double kSharpenBelowSecs = 6.0;
constexpr double kSharpSecs = 1.0;
constexpr double kSharpReachSecs = 5.0;
// A handover further than this from the marker is another one.
constexpr double kMarkerReachSecs = 6.0;

// The fades a DJ makes: the renderer's curves, and squared gains that dip
// both songs in the middle.
enum class Curve { Linear, EqualPower, SCurve, Squared };

// The gains x of the way through the fade, before it (x ≤ 0) and after it
// (x ≥ 1) those of the song playing alone.
crossfade::FadeGains gains(Curve curve, double x) {
  if (x <= 0.0) return {1.0, 0.0};
  if (x >= 1.0) return {0.0, 1.0};
  switch (curve) {
    case Curve::Linear:
      return crossfade::fade_gains(crossfade::kCurveLinear, x);
    case Curve::EqualPower:
      return crossfade::fade_gains(crossfade::kCurveEqualPower, x);
    case Curve::SCurve:
      return crossfade::fade_gains(crossfade::kCurveSCurve, x);
    case Curve::Squared:
      break;
  }
  return {(1.0 - x) * (1.0 - x), x * x};
}

// [first, last) bins of each band for frames of n points.
std::vector<std::pair<std::size_t, std::size_t>> third_octave_bins(std::size_t n, std::uint32_t rate) {
  std::vector<std::pair<std::size_t, std::size_t>> bands;
  const double top = std::min(kHighestBandHz, kBandCeilingFraction * rate);
  const double hz_per_bin = static_cast<double>(rate) / static_cast<double>(n);
  const double sixth = std::exp2(1.0 / 6.0);
  for (double centre = kLowestBandHz; centre * sixth <= top; centre *= sixth * sixth) {
    const auto first = static_cast<std::size_t>(std::ceil(centre / sixth / hz_per_bin));
    const auto last = std::min(static_cast<std::size_t>(std::ceil(centre * sixth / hz_per_bin)), n / 2 + 1);
    if (last > first) bands.emplace_back(first, last);
  }
  return bands;
}

// Each song's weight in one frame.
struct Weights {
  std::vector<double> out, in;
};

// The non-negative weights of atoms (rows of `bands` values) whose sum
// best rebuilds mix in least squares, by cyclic coordinate descent on the
// normal equations from the weights given (the last frame's, which the
// next one's lie near).  gram holds the atoms' products.
void rebuild(std::span<const std::vector<double>> atoms, std::span<const double> gram, std::span<const double> mix,
             std::span<double> weights) {
  const std::size_t count = atoms.size();
  std::vector<double> target(count);
  for (std::size_t i = 0; i < count; ++i) {
    double sum = 0.0;
    for (std::size_t k = 0; k < mix.size(); ++k) sum += atoms[i][k] * mix[k];
    target[i] = sum;
  }
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    for (std::size_t i = 0; i < count; ++i) {
      double g = -target[i];
      for (std::size_t j = 0; j < count; ++j) g += gram[i * count + j] * weights[j];
      weights[i] = std::max(0.0, weights[i] - g / gram[i * count + i]);
    }
  }
}

// A fitted fade: its length in seconds and its summed squared difference
// from the measured weights.
struct Fit {
  double secs;
  double error;
};

// The fade of `curve` whose weights, averaged over 2·reach + 1 frames, lie
// nearest w (in the sum of squared differences of both weights): lengths
// from kShortestFitSecs, centres within kCentreReachSecs of centre.
Fit nearest_fade(Curve curve, std::span<const double> times, const Weights& w, double centre, std::size_t reach) {
  const std::size_t frames = times.size();
  const int lengths =
      static_cast<int>(std::floor(std::log(kLongestFitSecs / kShortestFitSecs) / std::log(kFitRatio))) + 1;
  const int shifts = 2 * static_cast<int>(std::lround(kCentreReachSecs / kCentreStepSecs)) + 1;
  std::vector<double> model_out(frames), model_in(frames);
  // The fade of the i-th length and j-th centre.
  const auto fade_at = [&](int i, int j) {
    const double secs = kShortestFitSecs * std::pow(kFitRatio, i);
    const double start = centre - kCentreReachSecs + kCentreStepSecs * j - 0.5 * secs;
    for (std::size_t f = 0; f < frames; ++f) {
      const crossfade::FadeGains g = gains(curve, (times[f] - start) / secs);
      model_out[f] = g.out * g.out;
      model_in[f] = g.in * g.in;
    }
    const std::vector<double> heard_out = moving_mean(model_out, reach);
    const std::vector<double> heard_in = moving_mean(model_in, reach);
    double error = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
      const double out = heard_out[f] - w.out[f];
      const double in = heard_in[f] - w.in[f];
      error += out * out + in * in;
    }
    return Fit{secs, error};
  };
  Fit best{kShortestFitSecs, std::numeric_limits<double>::infinity()};
  int best_i = 0, best_j = 0;
  const auto search = [&](int i_first, int i_last, int j_first, int j_last, int step) {
    for (int i = std::max(0, i_first); i <= std::min(lengths - 1, i_last); i += step) {
      for (int j = std::max(0, j_first); j <= std::min(shifts - 1, j_last); j += step) {
        const Fit fit = fade_at(i, j);
        if (fit.error < best.error) {
          best = fit;
          best_i = i;
          best_j = j;
        }
      }
    }
  };
  search(0, lengths - 1, 0, shifts - 1, kCoarseStep);
  search(best_i - kCoarseStep, best_i + kCoarseStep, best_j - kCoarseStep, best_j + kCoarseStep, 1);
  return best;
}

// The fade of any curve that, averaged over 2·reach + 1 frames, lies
// nearest w.  A linear fade and an s-curve (whose gains too sum to one)
// read alike so averaged: an s-curve about 1.4 times as long rebuilds a
// linear fade within the songs' own change from bar to bar.  They count as
// one fade of the two lengths' geometric mean.
Fit best_fade(std::span<const double> times, const Weights& w, double centre, std::size_t reach) {
  const auto fit = [&](Curve curve) { return nearest_fade(curve, times, w, centre, reach); };
  const Fit linear = fit(Curve::Linear);
  const Fit s_curve = fit(Curve::SCurve);
  Fit best{std::sqrt(linear.secs * s_curve.secs), std::min(linear.error, s_curve.error)};
  for (const Fit& other : {fit(Curve::EqualPower), fit(Curve::Squared)}) {
    if (other.error < best.error) best = other;
  }
  return best;
}

// Each song's weight in every frame of power (band by band, each band
// multiplied by scale), each frame rebuilt from the atoms (bars of the
// songs' own stretches, the outgoing song's first) with gram their
// products; a song's weight is the sum of its bars'.
Weights song_weights(const std::vector<std::vector<double>>& power, std::span<const double> scale,
                     std::span<const std::vector<double>> atoms, std::span<const double> gram) {
  Weights w;
  std::vector<double> mix(power.size());
  std::vector<double> weights(atoms.size(), 0.0);
  for (std::size_t f = 0; f < power.front().size(); ++f) {
    for (std::size_t k = 0; k < power.size(); ++k) mix[k] = power[k][f] * scale[k];
    rebuild(atoms, gram, mix, weights);
    double out = 0.0, in = 0.0;
    for (std::size_t j = 0; j < kAtoms; ++j) {
      out += weights[j];
      in += weights[kAtoms + j];
    }
    w.out.push_back(out);
    w.in.push_back(in);
  }
  return w;
}

// The mean, over frames [first, last) of power (each band multiplied by
// scale), of the squared residual of the frame rebuilt from the atoms
// relative to the frame's own square.
double rebuild_misfit(const std::vector<std::vector<double>>& power, std::span<const double> scale,
                      std::span<const std::vector<double>> atoms, std::span<const double> gram, std::size_t first,
                      std::size_t last) {
  std::vector<double> mix(power.size());
  std::vector<double> weights(atoms.size(), 0.0);
  double misfit = 0.0;
  for (std::size_t f = first; f < last; ++f) {
    double own = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      mix[k] = power[k][f] * scale[k];
      own += mix[k] * mix[k];
    }
    rebuild(atoms, gram, mix, weights);
    double residual = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      double rebuilt = 0.0;
      for (std::size_t j = 0; j < atoms.size(); ++j) rebuilt += weights[j] * atoms[j][k];
      residual += (mix[k] - rebuilt) * (mix[k] - rebuilt);
    }
    misfit += own > 0.0 ? residual / own : 0.0;
  }
  return last > first ? misfit / static_cast<double>(last - first) : 0.0;
}

}  // namespace

std::optional<double> spectral_fade_secs(std::span<const float> window, std::uint32_t sample_rate, std::size_t marker) {
  const double rate = static_cast<double>(sample_rate);
  if (!(static_cast<double>(window.size()) >= 3.0 * kOwnSecs * rate)) return std::nullopt;
  const auto n = std::bit_ceil(static_cast<std::size_t>(std::ceil(kFrameSecs * rate)));
  const std::size_t hop = n / 2;
  const auto bins = third_octave_bins(n, sample_rate);
  const std::size_t bands = bins.size();
  if (bands < 2) return std::nullopt;

  // Band powers of every whole frame, band by band, and the frames' centres.
  std::vector<std::vector<double>> power(bands);
  std::vector<double> times;
  platform::SpectralFrame frame(n);
  for (std::size_t from = 0; window.size() - from >= n; from += hop) {
    const auto spectrum = frame.spectrum(window.subspan(from, n));
    for (std::size_t b = 0; b < bands; ++b) {
      double sum = 0.0;
      for (std::size_t k = bins[b].first; k < bins[b].second; ++k) sum += std::norm(std::complex<double>(spectrum[k]));
      power[b].push_back(sum);
    }
    times.push_back((static_cast<double>(from) + 0.5 * static_cast<double>(n)) / rate);
  }
  const std::size_t frames = times.size();
  const auto own_frames =
      static_cast<std::size_t>(std::count_if(times.begin(), times.end(), [](double t) { return t < kOwnSecs; }));
  const auto reach = static_cast<std::size_t>(std::lround(0.5 * kBarSecs * rate / static_cast<double>(hop)));

  // Each frame's band powers averaged over a bar; the songs' own spectra
  // the medians of those over the ends (a crash or a fill weighs no more
  // than any bar).  Each band is weighted by the two together, so that a
  // quiet band counts as much as the kick's.
  std::vector<std::vector<double>> unaveraged(bands);
  for (std::size_t k = 0; k < bands; ++k) {
    unaveraged[k] = std::move(power[k]);
    power[k] = moving_mean(unaveraged[k], reach);
  }
  std::vector<double> a(bands), b(bands), scale(bands);
  double loudest = 0.0;
  for (std::size_t k = 0; k < bands; ++k) {
    a[k] = median_of(std::span(power[k]).first(own_frames));
    b[k] = median_of(std::span(power[k]).last(own_frames));
    loudest = std::max(loudest, a[k] + b[k]);
  }
  if (!(loudest > 0.0)) return std::nullopt;
  double aa = 0.0, bb = 0.0, ab = 0.0;
  for (std::size_t k = 0; k < bands; ++k) {
    const double both = a[k] + b[k];
    scale[k] = both >= kQuietestBand * loudest ? 1.0 / both : 0.0;
    a[k] *= scale[k];
    b[k] *= scale[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
    ab += a[k] * b[k];
  }
  if (!(aa > 0.0 && bb > 0.0) || (aa * bb - ab * ab) / (aa * bb) < kLeastContrast) return std::nullopt;

  // Each frame rebuilt from bars of the two songs' own stretches; a song's
  // weight is the sum of its bars'.
  std::vector<std::vector<double>> atoms;
  for (const std::size_t first : {std::size_t{0}, frames - own_frames}) {
    for (std::size_t j = 0; j < kAtoms; ++j) {
      const std::size_t f = first + (2 * j + 1) * own_frames / (2 * kAtoms);
      std::vector<double> atom(bands);
      for (std::size_t k = 0; k < bands; ++k) atom[k] = power[k][f] * scale[k];
      atoms.push_back(std::move(atom));
    }
  }
  const std::size_t count = atoms.size();
  std::vector<double> gram(count * count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < bands; ++k) sum += atoms[i][k] * atoms[j][k];
      gram[i * count + j] = sum;
    }
    if (!(gram[i * count + i] > 0.0)) return std::nullopt;
  }
  // The ends hold each song's own sound only where bars of them rebuild
  // the mix around the marker; a song that changes inside the window (a
  // breakdown, a part that enters, an intro) leaves the rest unexplained.
  const double marker_secs = static_cast<double>(marker) / rate;
  {
    const auto near = [&](double t) { return std::abs(t - marker_secs) <= kOwnSecs; };
    const auto first = static_cast<std::size_t>(std::find_if(times.begin(), times.end(), near) - times.begin());
    const auto last =
        static_cast<std::size_t>(std::find_if_not(times.begin() + first, times.end(), near) - times.begin());
    if (rebuild_misfit(power, scale, atoms, gram, first, last) > kWorstRebuild) return std::nullopt;
  }
  const Weights w = song_weights(power, scale, atoms, gram);

  // The handover nearest the marker: the incoming weight rising past the
  // outgoing one, placed between the two frames.
  double centre = std::numeric_limits<double>::quiet_NaN();
  double depth = 0.0;
  for (std::size_t f = 0; f + 1 < frames; ++f) {
    const double before = w.in[f] - w.out[f];
    const double after = w.in[f + 1] - w.out[f + 1];
    if (!(before <= 0.0 && after > 0.0)) continue;
    const double x = before / (before - after);
    const double t = times[f] + x * (times[f + 1] - times[f]);
    if (std::isnan(centre) || std::abs(t - marker_secs) < std::abs(centre - marker_secs)) {
      centre = t;
      depth = (1.0 - x) * (w.out[f] + w.in[f]) + x * (w.out[f + 1] + w.in[f + 1]);
    }
  }
  if (std::isnan(centre) || std::abs(centre - marker_secs) > kMarkerReachSecs || depth < kDeepDip) {
    return std::nullopt;
  }

  // The fade that, averaged over the same bar, lies nearest the weights
  // (weights that no fade follows closely are not the two songs' gains);
  // a short one fitted again around the handover, averaged over about two
  // beats, to tell it from a cut.
  const Fit whole = best_fade(times, w, centre, reach);
  if (whole.error / static_cast<double>(frames) > kWorstFadeFit) return std::nullopt;
  const double secs = whole.secs;
  if (secs < kCutSecs) return 0.0;
  if (secs >= kSharpenBelowSecs) return secs;
  const auto near = [&](double t) { return std::abs(t - centre) <= kSharpReachSecs; };
  const auto first = static_cast<std::size_t>(std::find_if(times.begin(), times.end(), near) - times.begin());
  const auto last =
      static_cast<std::size_t>(std::find_if_not(times.begin() + first, times.end(), near) - times.begin());
  const auto sharp_reach = static_cast<std::size_t>(std::lround(0.5 * kSharpSecs * rate / static_cast<double>(hop)));
  std::vector<std::vector<double>> sharp(bands);
  for (std::size_t k = 0; k < bands; ++k) {
    sharp[k] = moving_mean(std::span(unaveraged[k]).subspan(first, last - first), sharp_reach);
  }
  const Weights sharp_w = song_weights(sharp, scale, atoms, gram);
  const Fit sharp_fit = best_fade(std::span(times).subspan(first, last - first), sharp_w, centre, sharp_reach);
  return sharp_fit.secs < kSharpSecs ? 0.0 : secs;
}

}  // namespace engine::dj_profile_learn
