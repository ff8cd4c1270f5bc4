#include "engine/mixing/stretch_vocoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "engine/mixing/complex_product.h"
#include "platform/fft.h"

namespace engine::time_stretch {
namespace {

constexpr double kFrameSecs = 0.085;
constexpr std::size_t kLeastFrame = 16;
constexpr long kHopsPerFrame = 4;
// A peak stands above this many bins on either side.
constexpr std::size_t kPeakReach = 2;
// A peak whose power rose more than this (6 dB) over the frame before is a
// note or a drum's body that starts there: it keeps its input phase, so it
// starts where it did in the frame and is not smeared ahead of its attack.
constexpr float kStartRise = 4.0f;
// In a frame that holds an onset, a rise of 1 dB is enough: a drum's body
// swells over the frames that take in its attack, and only a peak that
// keeps its input phase through them is not smeared ahead of the attack.
constexpr float kStruckRise = 1.25f;
// Only a peak whose frames, each laid at its input phase, meet within this
// much of a turn keeps its input phase when it starts: frames laid hop
// after hop at their input phase drift apart by the difference of the
// hops, which at a high partial would lay them out of phase (a low body
// loses nothing, and a high one's attack comes from the percussive part).
constexpr double kMostDrift = std::numbers::pi / 4.0;
// Only a peak below this (Hz), the body of a kick or a tom, keeps its input
// phase when it starts: a note that starts again and again (a gated pad, a
// riff of stabs) would take its input phase at every start and so follow
// the input's time instead of its own, and play at the ratio's pitch.
constexpr double kBodyCeilingHz = 200.0;
// Each output sample is divided by the squared windows of the frames laid
// on it that read the input there (3/2 away from the input's ends, where
// frames a quarter frame apart all do), but by no less than this: past the
// input's end the sound fades instead of being raised from its smear.
constexpr float kLeastWindowSum = 0.25f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::size_t frame_for(std::uint32_t sample_rate) {
  return std::max(kLeastFrame, std::bit_ceil(static_cast<std::size_t>(std::lround(kFrameSecs * sample_rate))));
}

long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The frames [first, last] laid for output [base, out_to): frame k is
// centred on output k × hop and on input nearest(k × hop × ratio).
struct Frames {
  long frame = 0;
  long hop = 0;
  std::size_t body_bins = 0;  // bins below kBodyCeilingHz
  long first = 0;
  long last = 0;
  double ratio = 1.0;
  long centre_in(long k) const { return std::lround(static_cast<double>(k * hop) * ratio); }
};

Frames frames_for(std::uint32_t sample_rate, double speed_ratio, std::size_t base, std::size_t out_to) {
  Frames f;
  f.frame = static_cast<long>(frame_for(sample_rate));
  f.hop = f.frame / kHopsPerFrame;
  f.body_bins = static_cast<std::size_t>(kBodyCeilingHz * static_cast<double>(f.frame) / sample_rate);
  f.ratio = speed_ratio;
  f.first = floor_div(static_cast<long>(base), f.hop) - 1;
  // The last frame whose span [(k − 2) hop, (k + 2) hop) starts before out_to.
  f.last = floor_div(static_cast<long>(out_to) - 1, f.hop) + kHopsPerFrame / 2;
  return f;
}

double wrapped(double phase) { return phase - kTwoPi * std::floor(phase / kTwoPi + 0.5); }

// The phase of x × conj(y) (from −π to π): how far x has turned past y.
float phase_step(std::complex<float> x, std::complex<float> y) {
  const std::complex<float> turned = times_conjugate(x, y);
  return std::atan2(turned.imag(), turned.real());
}

class Vocoder {
 public:
  Vocoder(std::span<const std::span<const float>> channels, std::size_t origin, std::size_t len, const Frames& f)
      : channels_(channels),
        origin_(static_cast<long>(origin)),
        len_(static_cast<long>(len)),
        f_(f),
        n_(static_cast<std::size_t>(f.frame)),
        bins_(n_ / 2 + 1),
        window_(n_),
        forward_(n_, platform::FftDirection::Forward),
        inverse_(n_, platform::FftDirection::Inverse),
        spectra_(channels.size(), std::vector<std::complex<float>>(bins_)),
        mean_(bins_),
        previous_mean_(bins_),
        power_(bins_),
        turn_(bins_, 0.0f),
        previous_turn_(bins_, 0.0f),
        padded_power_(bins_ + 2 * kPeakReach, 0.0f),
        rotation_(bins_, 1.0f),
        sums_(channels.size(), std::vector<float>(n_)),
        weights_(n_) {
    for (std::size_t k = 0; k < n_; ++k) {
      window_[k] =
          static_cast<float>(0.5 * (1.0 - std::cos(kTwoPi * static_cast<double>(k) / static_cast<double>(n_))));
    }
    peaks_.reserve(bins_);
  }

  // Adds output samples [from, to) (from ≥ base) to out (out[c][i] is
  // output from + i), laying frames first … last.  A sample is final once
  // the frame after the one that laid it last starts past it, so the sum
  // is kept one frame long and slid on a hop at a time.
  void run(std::size_t from, std::size_t to, std::span<const std::size_t> onsets,
           std::span<const std::span<float>> out) {
    auto onset = onsets.begin();
    long previous_centre = 0;
    for (long k = f_.first; k <= f_.last; ++k) {
      const long centre = f_.centre_in(k);
      analyse(centre);
      if (k == f_.first) {
        std::fill(turn_.begin(), turn_.end(), 0.0f);
        std::fill(rotation_.begin(), rotation_.end(), std::complex<float>(1.0f));
      } else {
        // The first onset at or after the frame's start; the frame holds it
        // when it lies before the frame's end.
        while (onset != onsets.end() && static_cast<long>(*onset) < centre - f_.frame / 2) ++onset;
        const bool struck = onset != onsets.end() && static_cast<long>(*onset) < centre + f_.frame / 2;
        lock_phases(centre - previous_centre, struck ? kStruckRise : kStartRise);
      }
      const long start = k * f_.hop - f_.frame / 2;
      synthesise(centre - f_.frame / 2);
      emit(start, k < f_.last ? f_.hop : f_.frame, static_cast<long>(from), static_cast<long>(to), out);
      std::swap(mean_, previous_mean_);
      std::swap(turn_, previous_turn_);
      previous_centre = centre;
    }
  }

 private:
  // The spectra of the frame centred on input `centre`, every channel, and
  // their mean.
  void analyse(long centre) {
    const long start = centre - f_.frame / 2;
    const std::span<float> reals = forward_.reals();
    std::fill(mean_.begin(), mean_.end(), std::complex<float>());
    const long n = static_cast<long>(n_);
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      const std::span<const float> x = channels_[c];
      // The frame's samples that the span holds and the input has.
      const long held_to = std::min(origin_ + static_cast<long>(x.size()), len_);
      const long m_from = std::clamp(origin_ - start, 0L, n), m_to = std::clamp(held_to - start, m_from, n);
      std::fill(reals.begin(), reals.begin() + m_from, 0.0f);
      for (long m = m_from; m < m_to; ++m) {
        reals[static_cast<std::size_t>(m)] =
            window_[static_cast<std::size_t>(m)] * x[static_cast<std::size_t>(start + m - origin_)];
      }
      std::fill(reals.begin() + m_to, reals.end(), 0.0f);
      forward_.execute();
      const std::span<const std::complex<float>> bins = forward_.spectrum();
      std::copy(bins.begin(), bins.end(), spectra_[c].begin());
      for (std::size_t k = 0; k < bins_; ++k) mean_[k] += bins[k];
    }
    const float per_channel = 1.0f / static_cast<float>(channels_.size());
    for (std::size_t k = 0; k < bins_; ++k) {
      mean_[k] *= per_channel;
      power_[k] = std::norm(mean_[k]);
    }
  }

  // turn_[k], the phase each bin turns by from input to output: for a
  // peak p, what it turned by in the frame before, plus its advance over
  // the output hop, less its advance over the input hop (its heterodyned
  // phase step d over `step` input samples measures its frequency as
  // ω_p + d ÷ step), or 0 for a peak that starts; every other bin as its
  // region's peak.
  void lock_phases(long step, float start_rise) {
    find_peaks();
    if (peaks_.empty()) {
      std::copy(previous_turn_.begin(), previous_turn_.end(), turn_.begin());
      for (std::size_t k = 0; k < bins_; ++k) rotation_[k] = std::polar(1.0f, turn_[k]);
      return;
    }
    const double out_hop = static_cast<double>(f_.hop), in_hop = static_cast<double>(step);
    std::size_t region_from = 0;
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
      const std::size_t p = peaks_[i];
      const double omega = kTwoPi * static_cast<double>(p) / static_cast<double>(n_);
      double turn = 0.0;
      const bool starts = p < f_.body_bins && power_[p] > start_rise * std::norm(previous_mean_[p]) &&
                          std::abs(omega * (out_hop - in_hop)) < kMostDrift;
      if (!starts) {
        turn = previous_turn_[p] + omega * (out_hop - in_hop);
        if (step > 0) {
          const double d = wrapped(phase_step(mean_[p], previous_mean_[p]) - omega * in_hop);
          turn += d * (out_hop / in_hop - 1.0);
        }
        turn = wrapped(turn);
      }
      // The region ends at the lowest bin before the next peak.
      std::size_t region_to = bins_;
      if (i + 1 < peaks_.size()) {
        const std::size_t next = peaks_[i + 1];
        region_to = p + 1;
        for (std::size_t k = p + 1; k < next; ++k) {
          if (power_[k] < power_[region_to]) region_to = k;
        }
      }
      const auto from = static_cast<std::ptrdiff_t>(region_from), to = static_cast<std::ptrdiff_t>(region_to);
      std::fill(turn_.begin() + from, turn_.begin() + to, static_cast<float>(turn));
      std::fill(rotation_.begin() + from, rotation_.begin() + to, std::polar(1.0f, static_cast<float>(turn)));
      region_from = region_to;
    }
  }

  // The bins whose power is positive, above the kPeakReach before them
  // and not below the kPeakReach after them (the earlier of two equal
  // neighbours is the peak).  Without a branch per bin: every bin is written
  // to the list and kept only when it is a peak, since a branch on whether
  // a bin of a noisy spectrum peaks is mispredicted every few bins.
  void find_peaks() {
    // Zeros on either side rule no bin out, as bins beyond the spectrum do not.
    std::copy(power_.begin(), power_.end(), padded_power_.begin() + kPeakReach);
    const float* p = padded_power_.data() + kPeakReach;
    peaks_.resize(bins_);
    std::size_t count = 0;
    for (std::size_t k = 0; k < bins_; ++k) {
      const float v = p[k];
      bool peak = v > 0.0f;
      for (std::size_t r = 1; r <= kPeakReach; ++r) peak &= !(p[k - r] >= v) & !(p[k + r] > v);
      peaks_[count] = k;
      count += peak ? 1 : 0;
    }
    peaks_.resize(count);
  }

  // Every channel's spectrum turned by rotation_, back to samples, windowed
  // and added to the sums, which start where this frame is laid; the frame
  // read the input from in_start, and the squared windows of the samples
  // that lay within the input go to the weights.
  void synthesise(long in_start) {
    const float scale = 1.0f / static_cast<float>(n_);
    const long n = static_cast<long>(n_);
    const long valid_from = std::clamp(-in_start, 0L, n), valid_to = std::clamp(len_ - in_start, valid_from, n);
    for (long m = valid_from; m < valid_to; ++m) {
      const float w = window_[static_cast<std::size_t>(m)];
      weights_[static_cast<std::size_t>(m)] += w * w;
    }
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      turn(spectra_[c], rotation_, inverse_.spectrum());
      inverse_.execute();
      const std::span<const float> reals = inverse_.reals();
      std::vector<float>& sum = sums_[c];
      for (std::size_t m = 0; m < n_; ++m) sum[m] += scale * window_[m] * reals[m];
    }
  }

  // Adds the first `count` samples of the sums, laid at output `start`,
  // divided by their weights, to those of out within [from, to), and
  // slides the sums and weights on by a hop.
  void emit(long start, long count, long from, long to, std::span<const std::span<float>> out) {
    const long lo = std::max(start, from), hi = std::min(start + count, to);
    for (std::size_t c = 0; c < out.size(); ++c) {
      const std::vector<float>& sum = sums_[c];
      for (long i = lo; i < hi; ++i) {
        const auto m = static_cast<std::size_t>(i - start);
        out[c][static_cast<std::size_t>(i - from)] += sum[m] / std::max(weights_[m], kLeastWindowSum);
      }
    }
    const auto hop = static_cast<std::ptrdiff_t>(f_.hop);
    for (std::vector<float>& sum : sums_) slide(sum, hop);
    slide(weights_, hop);
  }

  // Moves v on by `by` values, zeros after them.
  static void slide(std::vector<float>& v, std::ptrdiff_t by) {
    std::copy(v.begin() + by, v.end(), v.begin());
    std::fill(v.end() - by, v.end(), 0.0f);
  }

  // to[k] = from[k] × rotation[k].
  static void turn(std::span<const std::complex<float>> from, std::span<const std::complex<float>> rotation,
                   std::span<std::complex<float>> to) {
    for (std::size_t k = 0; k < to.size(); ++k) to[k] = times(from[k], rotation[k]);
  }

  std::span<const std::span<const float>> channels_;
  long origin_;
  long len_;
  Frames f_;
  std::size_t n_, bins_;
  std::vector<float> window_;
  platform::RealFft<float> forward_, inverse_;
  std::vector<std::vector<std::complex<float>>> spectra_;
  std::vector<std::complex<float>> mean_, previous_mean_;
  std::vector<float> power_, turn_, previous_turn_;
  std::vector<float> padded_power_;            // power_ with kPeakReach zeros before and after it
  std::vector<std::complex<float>> rotation_;  // e^(i turn_), bin by bin
  std::vector<std::vector<float>> sums_;       // per channel, the frames summed from where the last one starts
  std::vector<float> weights_;                 // the squared windows laid under those sums
  std::vector<std::size_t> peaks_;
};

}  // namespace

InputRange vocoder_reach(std::size_t len, std::uint32_t sample_rate, double speed_ratio, std::size_t base,
                         std::size_t out_to) {
  const Frames f = frames_for(sample_rate, speed_ratio, base, out_to);
  const long from = std::clamp(f.centre_in(f.first) - f.frame / 2, 0L, static_cast<long>(len));
  const long to = std::clamp(f.centre_in(f.last) + f.frame / 2, from, static_cast<long>(len));
  return {static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
}

void vocode(std::span<const std::span<const float>> channels, std::size_t origin, std::size_t len,
            std::uint32_t sample_rate, double speed_ratio, std::size_t base, std::size_t from, std::size_t to,
            std::span<const std::size_t> onsets, std::span<const std::span<float>> out) {
  if (channels.empty() || to <= from) return;
  Vocoder(channels, origin, len, frames_for(sample_rate, speed_ratio, base, to)).run(from, to, onsets, out);
}

}  // namespace engine::time_stretch
