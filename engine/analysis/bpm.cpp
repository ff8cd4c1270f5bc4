// Tempo by spectral-flux autocorrelation.  The onset envelope (frames of
// kFrameSize every kHop samples) is centred and its autocorrelation searched
// over the whole-frame lags of kMinBpm to kMaxBpm; the winning lag is then
// refined to a fraction of a frame by a least-squares fit through the
// autocorrelation maxima near its whole multiples (each located by parabolic
// interpolation, up to kFitSpan of the envelope), and the tempo, its double
// and its half are compared with a bias of kDanceBonus for kDanceLow …
// kDanceHigh BPM and kSlowPenalty below kSlowBelow BPM.
#include "engine/analysis/bpm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>

#include "platform/fft.h"
#include "platform/spectral.h"

namespace engine::bpm {
namespace {

constexpr double kDefaultBpm = 120.0;
constexpr double kMinBpm = 60.0;
constexpr double kMaxBpm = 200.0;
constexpr double kFlatEnergy = 1e-10;  // envelope energy below which there is no tempo

constexpr double kDanceLow = 85.0;
constexpr double kDanceHigh = 175.0;
constexpr double kDanceBonus = 0.15;
constexpr double kSlowBelow = 80.0;
constexpr double kSlowPenalty = 0.2;

// Refinement.  Multiples of the lag are fitted up to this fraction of the
// envelope, where the autocorrelation still sums over as many terms as it
// skips; each maximum is sought within kPeakSearch whole frames of where
// the fit so far predicts it, and the fit stops after kMaxMisses multiples
// without a clear maximum (a tempo that drifts or a beat that stops).
constexpr double kFitSpan = 0.5;
constexpr std::size_t kPeakSearch = 2;
constexpr int kMaxMisses = 4;
// A refined lag further than this from the whole-frame winner is not
// trusted; the whole-frame choice stands then.
constexpr double kMaxShift = 1.0;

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

// Sum over i of c[i] × c[i + lag], in f64; lag < c.size().  Four running
// sums let the products overlap instead of waiting on one addition chain.
double lag_product(std::span<const float> c, std::size_t lag) {
  const std::size_t n = c.size() - lag;
  const float* a = c.data();
  const float* b = c.data() + lag;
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

// The beat period in frames, to a fraction of a frame, near the whole lag
// that won the search.  The maxima near k × lag for k = 1, 2, … give the
// least-squares slope through the origin, sum(k × p_k) ÷ sum(k²), which
// also predicts where the next maximum is sought.
double refine_lag(std::span<const float> centred, std::size_t best_lag) {
  const auto whole = static_cast<double>(best_lag);
  const auto span = static_cast<std::size_t>(kFitSpan * static_cast<double>(centred.size()));
  if (span < best_lag + kPeakSearch + 2) return whole;
  const std::vector<double> acf = unbiased_autocorrelation(centred, span);

  const std::optional<double> first = peak_near(acf, whole, 1);
  if (!first) return whole;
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
  return std::abs(period - whole) <= kMaxShift ? period : whole;
}

double bias(double bpm) {
  if (bpm >= kDanceLow && bpm <= kDanceHigh) return kDanceBonus;
  if (bpm < kSlowBelow) return -kSlowPenalty;
  return 0.0;
}

// Tries the estimate itself, its double and its half, in that order, each
// measured at its nearest whole lag and scored with the range bias; the
// incumbent's score is its confidence, lowered below kSlowBelow BPM only.
TempoEstimate octave_check(const Centred& c, double fpm, TempoEstimate estimate) {
  const double candidates[] = {estimate.bpm, 2.0 * estimate.bpm, estimate.bpm / 2.0};
  for (double t : candidates) {
    if (t < kMinBpm || t > kMaxBpm) continue;
    const std::size_t lag = nearest_whole(fpm / t);
    if (lag == 0 || lag >= c.values.size()) continue;
    const double strength = std::clamp(lag_product(c.values, lag) / c.energy, 0.0, 1.0);
    const double incumbent = estimate.confidence - (estimate.bpm < kSlowBelow ? kSlowPenalty : 0.0);
    if (strength + bias(t) > incumbent) estimate = {t, strength};
  }
  return estimate;
}

}  // namespace

std::vector<float> onset_envelope(std::span<const float> mono) {
  std::vector<float> envelope;
  if (mono.size() < kFrameSize) return envelope;
  envelope.reserve((mono.size() - kFrameSize) / kHop + 1);
  platform::SpectralFrame frame(kFrameSize);
  std::vector<float> previous(frame.bins(), 0.0f);
  for (std::size_t start = 0; start + kFrameSize <= mono.size(); start += kHop) {
    const auto bins = frame.spectrum(mono.subspan(start, kFrameSize));
    double flux = 0.0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
      // hypot of two floats, as the C library computes it (exactly, in
      // double), without its per-call cost on a million bins a minute.
      const double re = bins[k].real();
      const double im = bins[k].imag();
      const auto magnitude = static_cast<float>(std::sqrt(re * re + im * im));
      // The positive part written without a branch: increases and decreases
      // alternate at random in noise, which defeats branch prediction.
      // Exact: d + |d| is 2d or 0.
      const float increase = magnitude - previous[k];
      flux += 0.5f * (increase + std::abs(increase));
      previous[k] = magnitude;
    }
    envelope.push_back(static_cast<float>(flux));
  }
  return envelope;
}

TempoEstimate tempo_from_envelope(std::span<const float> envelope, std::uint32_t sample_rate) {
  TempoEstimate estimate{kDefaultBpm, 0.0};
  if (envelope.empty()) return estimate;
  const double fpm = frames_per_minute(sample_rate);
  const Centred c = centre(envelope);
  // A non-finite energy comes from non-finite samples; such input has no
  // measurable tempo, and must not yield a NaN confidence.
  if (!std::isfinite(c.energy) || c.energy < kFlatEnergy) return estimate;

  const std::size_t t = envelope.size();
  if (t >= 4) {
    const std::size_t min_lag = nearest_whole(fpm / kMaxBpm);
    const std::size_t max_lag = std::min(t - 1, nearest_whole(fpm / kMinBpm));
    if (min_lag < max_lag) {
      // Lag 0 (a rate too low for the tempo range) would be an infinite tempo.
      std::size_t best_lag = std::max<std::size_t>(min_lag, 1);
      double best_r = -std::numeric_limits<double>::infinity();
      for (std::size_t lag = best_lag; lag <= max_lag; ++lag) {
        const double r = lag_product(c.values, lag) / c.energy;
        if (r > best_r) {
          best_r = r;
          best_lag = lag;
        }
      }
      estimate = {fpm / refine_lag(c.values, best_lag), std::clamp(best_r, 0.0, 1.0)};
    }
  }
  return octave_check(c, fpm, estimate);
}

TempoEstimate detect_bpm(std::span<const float> mono, std::uint32_t sample_rate) {
  return tempo_from_envelope(onset_envelope(mono), sample_rate);
}

}  // namespace engine::bpm
