// Tempo by spectral-flux autocorrelation.  The onset envelope (frames of
// kFrameSize every kHop samples) is centred and its autocorrelation searched
// over the whole-frame lags of kMinBpm to kMaxBpm; the winning lag is then
// refined to a fraction of a frame by a least-squares fit through the
// autocorrelation maxima near its whole multiples (each located by parabolic
// interpolation, up to kFitSpan of the envelope).
//
// The strongest repetition is often not the beat: a kick–snare pattern
// repeats every two beats, a syncopated kick every three eighths.  So the
// first tempo b, its double, half, 3:2, 2:3, 5:2 and 2:5 (those of kMinBpm
// … kMaxBpm; a pattern of five eighths, as a kick on 1 and the "and" of 3,
// can repeat more than the beat) are scored by what a DJ counts, each at its own fractional lag P
// on the band envelopes smoothed over kSmoothingPasses (so that a flux peak
// spans several lags and reads alike between them):
//   beats  the larger of the low band's autocorrelation at P (the kick on
//          every beat) and the smaller of the low-to-mid and mid-to-low
//          correlations at P (kick and snare alternating beat by beat);
//   bars   the smallest, over the three bands, of the autocorrelation at
//          4 × P (bars of four beats repeat in every band), each normalised
//          for its overlap; left out for all when one candidate's bar is
//          longer than kMaxBarSpan of the envelope;
//   bias   +kDanceBonus for kDanceLow … kDanceHigh BPM, −kSlowPenalty below
//          kSlowBelow.
// Of the scores within kTieMargin of the best, the fastest tempo wins: when
// the evidence cannot tell a tempo from its half, every beat of the faster
// carries an onset.  A winner below kSlowBelow is doubled, as the dance
// range counts it, when its double's most periodic band plus the double's
// bias beats the winner's full-band strength less kSlowPenalty, or when its
// hats play eight to the beat.  The winner's lag is refined again, and the
// confidence is the full-band autocorrelation there, read between whole
// lags.
#include "engine/analysis/bpm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <utility>

#include "platform/fft.h"

namespace engine::bpm {
namespace {

constexpr double kDefaultBpm = 120.0;
constexpr double kMinBpm = 60.0;
constexpr double kMaxBpm = 200.0;
constexpr double kFlatEnergy = 1e-10;  // envelope energy below which there is no tempo

constexpr double kDanceLow = 85.0;
constexpr double kDanceHigh = 182.0;
constexpr double kDanceBonus = 0.15;
constexpr double kSlowBelow = 78.0;
constexpr double kSlowPenalty = 0.2;

// Refinement.  Multiples of the lag are fitted up to this fraction of the
// envelope, where the autocorrelation still sums over as many terms as it
// skips; each maximum is sought within kPeakSearch whole frames of where
// the fit so far predicts it, and the fit stops after kMaxMisses multiples
// without a clear maximum (a tempo that drifts or a beat that stops).
constexpr double kFitSpan = 0.5;
constexpr std::size_t kPeakSearch = 2;
constexpr int kMaxMisses = 4;
// A refined lag further than this from the lag it started from is not
// trusted; the starting lag stands then.
constexpr double kMaxShift = 2.0;

// Beats per bar in the bar evidence, and the longest bar lag measured, as a
// fraction of the envelope: longer ones rest on too few products.
constexpr double kBeatsPerBar = 4.0;
constexpr double kMaxBarSpan = 0.5;
// Smoothing of the envelopes the choice reads: 1.4 frames (16 ms).
constexpr int kSmoothingPasses = 4;
// Scores closer than this to the best count as equal.
constexpr double kTieMargin = 0.05;
// The hats' compression, and how far their autocorrelation must peak at
// an eighth of a slow beat for that beat to count as two.
constexpr double kCompression = 10.0;
constexpr double kFinePeak = 0.3;

double frames_per_minute(std::uint32_t sample_rate) {
  return static_cast<double>(sample_rate) / static_cast<double>(kHop) * 60.0;
}

// The whole number nearest to x >= 0, halves going up.
std::size_t nearest_whole(double x) { return static_cast<std::size_t>(std::floor(x + 0.5)); }

struct Centred {
  std::vector<float> values;  // envelope minus its mean
  double energy = 0.0;        // sum of squares of values
};

// The mean is summed and divided in f32, frame by frame: the confidences
// stored with analysed songs were measured about that mean, and a mean
// taken in f64 shifts them.
Centred centre(std::span<const float> envelope) {
  Centred c;
  float sum = 0.0f;
  for (float v : envelope) sum += v;
  const float mean = sum / static_cast<float>(envelope.size());
  c.values.reserve(envelope.size());
  for (float v : envelope) {
    const float d = v - mean;
    c.values.push_back(d);
    c.energy += static_cast<double>(d) * d;
  }
  return c;
}

// Sum over i of a[i] × b[i + lag], in f64; lag < a.size() == b.size().
// Four running sums let the products overlap instead of waiting on one
// addition chain.
double lag_product(std::span<const float> a_values, std::span<const float> b_values, std::size_t lag) {
  const std::size_t n = a_values.size() - lag;
  const float* a = a_values.data();
  const float* b = b_values.data() + lag;
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += static_cast<double>(a[i]) * b[i];
    s1 += static_cast<double>(a[i + 1]) * b[i + 1];
    s2 += static_cast<double>(a[i + 2]) * b[i + 2];
    s3 += static_cast<double>(a[i + 3]) * b[i + 3];
  }
  for (; i < n; ++i) s0 += static_cast<double>(a[i]) * b[i];
  return (s0 + s1) + (s2 + s3);
}

// The unbiased autocorrelation of c for lags 0 … max_lag < c.size(): each
// lag's sum of products divided by its number of terms, so that the
// shrinking overlap does not pull maxima towards shorter lags.  Computed
// through one forward and one inverse real transform of the values padded
// with enough zeros that the circular wrap reaches no lag up to max_lag.
std::vector<double> unbiased_autocorrelation(std::span<const float> c, std::size_t max_lag) {
  const std::size_t n = std::bit_ceil(c.size() + max_lag + 1);
  platform::RealFft<double> forward(n, platform::FftDirection::Forward);
  platform::RealFft<double> inverse(n, platform::FftDirection::Inverse);
  std::vector<double> padded(n, 0.0);
  std::copy(c.begin(), c.end(), padded.begin());
  std::vector<std::complex<double>> bins(n / 2 + 1);
  forward.forward(padded, bins);
  for (auto& b : bins) b = std::norm(b);
  inverse.inverse(bins, padded);
  std::vector<double> acf(max_lag + 1);
  for (std::size_t m = 0; m <= max_lag; ++m) {
    acf[m] = padded[m] / (static_cast<double>(n) * static_cast<double>(c.size() - m));
  }
  return acf;
}

// The position of the local maximum of acf within `reach` whole lags of
// `near`, refined by a parabola through it and its neighbours; none when the
// largest value in reach lies on its border (no maximum there) or is not a
// positive correlation.
std::optional<double> peak_near(std::span<const double> acf, double near, std::size_t reach) {
  const std::size_t centre_lag = nearest_whole(near);
  if (centre_lag < reach + 1 || centre_lag + reach + 1 >= acf.size()) return std::nullopt;
  std::size_t best = centre_lag - reach;
  for (std::size_t m = best + 1; m <= centre_lag + reach; ++m) {
    if (acf[m] > acf[best]) best = m;
  }
  const double left = acf[best - 1];
  const double mid = acf[best];
  const double right = acf[best + 1];
  if (mid <= 0.0 || left > mid || right > mid) return std::nullopt;
  const double curvature = left - 2.0 * mid + right;
  if (curvature >= 0.0) return static_cast<double>(best);
  const double offset = 0.5 * (left - right) / curvature;
  return static_cast<double>(best) + std::clamp(offset, -0.5, 0.5);
}

// The beat period in frames, to a fraction of a frame, near `lag` (frames),
// from the unbiased autocorrelation acf of the envelope.  The maxima near
// k × lag for k = 1, 2, … give the least-squares slope through the origin,
// sum(k × p_k) ÷ sum(k²), which also predicts where the next maximum is
// sought.  `lag` itself when no maximum lies within kPeakSearch frames of
// it or the fit moves more than kMaxShift frames away.
double refine_lag(std::span<const double> acf, double lag) {
  if (static_cast<double>(acf.size()) < lag + static_cast<double>(kPeakSearch) + 2.0) return lag;
  const std::optional<double> first = peak_near(acf, lag, kPeakSearch);
  if (!first) return lag;
  double sum_kp = *first;
  double sum_kk = 1.0;
  double period = *first;
  int misses = 0;
  for (double k = 2.0; k * period + static_cast<double>(kPeakSearch) + 1.0 < static_cast<double>(acf.size());
       k += 1.0) {
    const std::optional<double> p = peak_near(acf, k * period, kPeakSearch);
    if (!p) {
      if (++misses > kMaxMisses) break;
      continue;
    }
    sum_kp += k * *p;
    sum_kk += k * k;
    period = sum_kp / sum_kk;
  }
  return std::abs(period - lag) <= kMaxShift ? period : lag;
}

double bias(double bpm) {
  if (bpm >= kDanceLow && bpm <= kDanceHigh) return kDanceBonus;
  if (bpm < kSlowBelow) return -kSlowPenalty;
  return 0.0;
}

// The envelope smoothed by kSmoothingPasses passes of the kernel 1 2 1
// (÷ 4), a binomial kernel with a standard deviation of √(passes ÷ 2)
// frames, then centred.  A flux peak is a frame or two wide, narrower than
// the spacing of whole lags, so an autocorrelation read between whole lags
// would favour the tempos whose lags happen to fall on whole frames;
// smoothed, every peak spans several lags.  The ends repeat their value.
Centred smoothed(std::span<const float> envelope) {
  std::vector<float> a(envelope.begin(), envelope.end());
  std::vector<float> b(a.size());
  const std::size_t n = a.size();
  for (int pass = 0; pass < kSmoothingPasses && n > 1; ++pass) {
    b[0] = (3.0f * a[0] + a[1]) / 4.0f;
    for (std::size_t i = 1; i + 1 < n; ++i) b[i] = (a[i - 1] + 2.0f * a[i] + a[i + 1]) / 4.0f;
    b[n - 1] = (a[n - 2] + 3.0f * a[n - 1]) / 4.0f;
    a.swap(b);
  }
  return centre(a);
}

// The four envelopes centred, for the tempo choice.
struct CentredBands {
  Centred full;
  Centred low;
  Centred mid;
  Centred high;
  Centred hats;  // the high band compressed: quiet hi-hats count as loud snares do
};

// The envelope as log(1 + kCompression × value ÷ mean), smoothed and
// centred; a silent envelope stays 0.
Centred compressed(std::span<const float> envelope) {
  double sum = 0.0;
  for (float v : envelope) sum += v;
  const double mean = envelope.empty() ? 0.0 : sum / static_cast<double>(envelope.size());
  std::vector<float> out(envelope.size(), 0.0f);
  if (mean > 0.0) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<float>(std::log1p(kCompression * envelope[i] / mean));
    }
  }
  return smoothed(out);
}

// The correlation of a with b at a fractional lag: sum over i of
// a[i] × b[i + lag] ÷ √(energy a × energy b), read between the two whole
// lags around `lag` by linear interpolation; with `overlap`, each whole
// lag's sum is first scaled by n ÷ (n − lag) for the terms it lacks.  0 for
// a lag whose next whole lag is not below the length, or a silent side.
double correlation(const Centred& a, const Centred& b, double lag, bool overlap = false) {
  const std::size_t n = a.values.size();
  const auto whole = static_cast<std::size_t>(lag);
  if (whole + 1 >= n || a.energy < kFlatEnergy || b.energy < kFlatEnergy) return 0.0;
  const auto at = [&](std::size_t m) {
    const double sum = lag_product(a.values, b.values, m);
    return overlap ? sum * static_cast<double>(n) / static_cast<double>(n - m) : sum;
  };
  const double frac = lag - static_cast<double>(whole);
  return ((1.0 - frac) * at(whole) + frac * at(whole + 1)) / std::sqrt(a.energy * b.energy);
}

// The share of the score that says the candidate's beats carry the onsets:
// the kick on every beat, or kick and snare alternating (see the file's
// opening comment).  period in frames.
double beat_evidence(const CentredBands& c, double period) {
  const double kick = correlation(c.low, c.low, period);
  const double alternation = std::min(correlation(c.low, c.mid, period), correlation(c.mid, c.low, period));
  return std::max(kick, alternation);
}

// How well bars of four beats of `period` frames repeat: the weakest band.
double bar_evidence(const CentredBands& c, double period) {
  const double bar = kBeatsPerBar * period;
  return std::min({correlation(c.low, c.low, bar, true), correlation(c.mid, c.mid, bar, true),
                   correlation(c.high, c.high, bar, true)});
}

// The full-band strength of a tempo: its autocorrelation clamped to 0 … 1.
double strength(const CentredBands& c, double fpm, double bpm) {
  return std::clamp(correlation(c.full, c.full, fpm / bpm), 0.0, 1.0);
}

// How periodic the most periodic band is at `period` frames, clamped to
// 0 … 1: some instrument (the hats, often) plays on every beat.
double pulse(const CentredBands& c, double period) {
  const double most = std::max({correlation(c.full, c.full, period), correlation(c.low, c.low, period),
                                correlation(c.mid, c.mid, period), correlation(c.high, c.high, period)});
  return std::clamp(most, 0.0, 1.0);
}

// Whether the hats play eight to a beat of `period` frames: the compressed
// high band's autocorrelation peaks at an eighth of the beat, standing
// kFinePeak above the mean of its values a sixteenth either side.
bool eight_to_a_beat(const CentredBands& c, double period) {
  const double eighth = period / 8.0;
  const double peak = correlation(c.hats, c.hats, eighth);
  const double sides = 0.5 * (correlation(c.hats, c.hats, 0.5 * eighth) + correlation(c.hats, c.hats, 1.5 * eighth));
  return peak - sides > kFinePeak;
}

// A tempo of the range whose lag is at least one frame and lies inside the
// envelope.
bool measurable(double bpm, double fpm, std::size_t frames) {
  const double lag = fpm / bpm;
  return bpm >= kMinBpm && bpm <= kMaxBpm && lag >= 1.0 && lag + 1.0 < static_cast<double>(frames);
}

// Chooses among the first tempo b, its double, half, 3:2, 2:3, 5:2 and 2:5 (see the
// file's opening comment); none when no candidate is measurable.
std::optional<double> choose_tempo(const CentredBands& c, double fpm, double b) {
  const std::size_t frames = c.full.values.size();
  const double candidates[] = {b, 2.0 * b, b / 2.0, 1.5 * b, b / 1.5, 2.5 * b, b / 2.5};
  // Bars count only when every candidate's bar fits in half the envelope,
  // so that no candidate gains from another's bar being left out.
  bool bars = true;
  for (double t : candidates) {
    if (measurable(t, fpm, frames) && kBeatsPerBar * fpm / t > kMaxBarSpan * static_cast<double>(frames)) {
      bars = false;
    }
  }
  struct Scored {
    double bpm;
    double score;
  };
  std::vector<Scored> scored;
  for (double t : candidates) {
    if (!measurable(t, fpm, frames)) continue;
    const double period = fpm / t;
    scored.push_back({t, beat_evidence(c, period) + (bars ? bar_evidence(c, period) : 0.0) + bias(t)});
  }
  if (scored.empty()) return std::nullopt;
  double top = scored.front().score;
  for (const Scored& s : scored) top = std::max(top, s.score);
  // Of readings the evidence cannot tell apart, the fastest: when every
  // beat of it carries an onset, that is the pulse.
  std::optional<double> best;
  for (const Scored& s : scored) {
    if (s.score >= top - kTieMargin && (!best || s.bpm > *best)) best = s.bpm;
  }
  double tempo = *best;
  const double double_tempo = 2.0 * tempo;
  if (tempo < kSlowBelow && measurable(double_tempo, fpm, frames) &&
      (pulse(c, fpm / double_tempo) + bias(double_tempo) > strength(c, fpm, tempo) - kSlowPenalty ||
       eight_to_a_beat(c, fpm / tempo))) {
    tempo = double_tempo;
  }
  return tempo;
}

}  // namespace

TempoEstimate tempo_from_bands(const OnsetBands& bands, std::uint32_t sample_rate) {
  TempoEstimate estimate{kDefaultBpm, 0.0};
  const std::span<const float> envelope = bands.full;
  if (envelope.empty()) return estimate;
  const double fpm = frames_per_minute(sample_rate);
  const Centred full = centre(envelope);
  // A non-finite energy comes from non-finite samples; such input has no
  // measurable tempo, and must not yield a NaN confidence.
  if (!std::isfinite(full.energy) || full.energy < kFlatEnergy) return estimate;

  const std::size_t t = envelope.size();
  const auto fit_span = static_cast<std::size_t>(kFitSpan * static_cast<double>(t));
  const std::vector<double> acf =
      fit_span > kPeakSearch + 2 ? unbiased_autocorrelation(full.values, fit_span) : std::vector<double>();
  if (t >= 4) {
    const std::size_t min_lag = nearest_whole(fpm / kMaxBpm);
    const std::size_t max_lag = std::min(t - 1, nearest_whole(fpm / kMinBpm));
    if (min_lag < max_lag) {
      // Lag 0 (a rate too low for the tempo range) would be an infinite tempo.
      std::size_t best_lag = std::max<std::size_t>(min_lag, 1);
      double best_r = -std::numeric_limits<double>::infinity();
      for (std::size_t lag = best_lag; lag <= max_lag; ++lag) {
        const double r = lag_product(full.values, full.values, lag) / full.energy;
        if (r > best_r) {
          best_r = r;
          best_lag = lag;
        }
      }
      estimate = {fpm / refine_lag(acf, static_cast<double>(best_lag)), std::clamp(best_r, 0.0, 1.0)};
    }
  }
  const CentredBands c{smoothed(envelope), smoothed(bands.low), smoothed(bands.mid), smoothed(bands.high),
                       compressed(bands.high)};
  if (const std::optional<double> chosen = choose_tempo(c, fpm, estimate.bpm)) {
    // Refined on its own lag: a first tempo found at the edge of the search
    // range, or one whose double or half was chosen, is only as precise as
    // the lag it came from.  The confidence is read from the envelope
    // itself, as the search read it.
    const double lag = refine_lag(acf, fpm / *chosen);
    estimate = {fpm / lag, std::clamp(correlation(full, full, lag), 0.0, 1.0)};
  }
  return estimate;
}

TempoEstimate detect_bpm(std::span<const float> mono, std::uint32_t sample_rate) {
  return tempo_from_bands(onset_bands(mono, sample_rate), sample_rate);
}

}  // namespace engine::bpm
