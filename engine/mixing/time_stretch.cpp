#include "engine/mixing/time_stretch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>

#include "engine/mixing/sample_buffer.h"
#include "platform/fft.h"
#include "platform/sample_time.h"

namespace engine::time_stretch {
namespace {

constexpr double kFrameSecs = 0.05;
constexpr double kToleranceSecs = 0.015;
// Frames overlap by at least a frame ÷ this.
constexpr std::size_t kMinOverlapDivisor = 4;
// Summed windows at or below this leave the sample as accumulated (zero):
// only the very first sample of the output, where the first frame's window
// is 0, is that small.
constexpr double kMinWindowSum = 1e-8;
// An output range that takes in the whole stretch.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

std::size_t nearest(double v) { return platform::saturating_index(std::round(v)); }

// The periodic Hann window: consecutive frames half a frame apart sum to 1.
std::vector<float> periodic_hann(std::size_t n) {
  std::vector<float> w(n);
  for (std::size_t k = 0; k < n; ++k) {
    w[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                                    static_cast<double>(n))));
  }
  return w;
}

// Plain cross-correlation of a template with a longer input window, summed
// over the channels, by FFT, with one forward and one inverse plan per
// padded size kept for the call.
class Correlator {
 public:
  // The scores of the lags l < lags: Σ_channels Σ_m tmpl[m] × input[l + m],
  // the template and input window of each channel starting at template_at
  // and window_at and of the given lengths.  lags + template_len − 1 must
  // not exceed window_len.  The transforms are circular and as long as the
  // window rounded up to a power of two: the template's samples past a
  // lag's reach wrap only into the padding, so the scores of the lags asked
  // for are those of the plain correlation.  Valid until the next call.
  std::span<const float> scores(std::span<const std::span<const float>> channels, std::size_t template_at,
                                std::size_t template_len, std::size_t window_at, std::size_t window_len,
                                std::size_t lags) {
    Plans& p = plans_for(std::bit_ceil(window_len));
    std::span<std::complex<float>> product = p.inverse.spectrum();
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const std::span<const float> x = channels[c];
      p.load(x.subspan(template_at, template_len));
      p.forward.execute();
      std::copy(p.forward.spectrum().begin(), p.forward.spectrum().end(), p.tmpl_bins.begin());
      p.load(x.subspan(window_at, window_len));
      p.forward.execute();
      const std::span<const std::complex<float>> bins = p.forward.spectrum();
      // The first channel's products start the sum: the same values as
      // added to zeros, and no pass to clear the sum first.
      if (c == 0) {
        for (std::size_t k = 0; k < product.size(); ++k) product[k] = bins[k] * std::conj(p.tmpl_bins[k]);
      } else {
        for (std::size_t k = 0; k < product.size(); ++k) product[k] += bins[k] * std::conj(p.tmpl_bins[k]);
      }
    }
    if (channels.empty()) std::fill(product.begin(), product.end(), std::complex<float>());
    p.inverse.execute();
    return p.inverse.reals().first(lags);
  }

 private:
  struct Plans {
    explicit Plans(std::size_t n)
        : forward(n, platform::FftDirection::Forward), inverse(n, platform::FftDirection::Inverse), tmpl_bins(n / 2 + 1) {}

    // Puts samples at the start of the forward input, zeros after them.
    // The transform leaves its input as it was, so only what the last
    // samples put there past the new ones needs clearing.
    void load(std::span<const float> samples) {
      const std::span<float> reals = forward.reals();
      std::copy(samples.begin(), samples.end(), reals.begin());
      if (filled > samples.size()) {
        std::fill(reals.begin() + static_cast<std::ptrdiff_t>(samples.size()),
                  reals.begin() + static_cast<std::ptrdiff_t>(filled), 0.0f);
      }
      filled = samples.size();
    }

    platform::RealFft<float> forward;
    platform::RealFft<float> inverse;
    std::vector<std::complex<float>> tmpl_bins;
    std::size_t filled = forward.size();  // how much of the input may not be zero
  };

  Plans& plans_for(std::size_t n) {
    std::unique_ptr<Plans>& p = plans_[n];
    if (!p) p = std::make_unique<Plans>(n);
    return *p;
  }

  std::map<std::size_t, std::unique_ptr<Plans>> plans_;
};

// Peaks of the scores at least this fraction of the best count as equal to
// it.
constexpr float kNearTie = 0.05f;

// The lag of a peak of the scores (a lag that scores no less than either
// neighbour) within kNearTie of the best that lies nearest to preferred
// (the earlier of two equally near); preferred itself when no score is
// positive (nothing to match: silence).  Only peaks count, so that the
// waveform always meets itself in phase.
std::size_t chosen_lag(std::span<const float> scores, std::size_t preferred) {
  const float best = *std::max_element(scores.begin(), scores.end());
  if (!(best > 0.0f)) return preferred;
  const float equal = best * (1.0f - kNearTie);
  std::size_t chosen = preferred;
  std::size_t distance = std::numeric_limits<std::size_t>::max();
  for (std::size_t l = 0; l < scores.size(); ++l) {
    const bool peak = (l == 0 || scores[l] >= scores[l - 1]) && (l + 1 == scores.size() || scores[l] >= scores[l + 1]);
    const std::size_t d = l > preferred ? l - preferred : preferred - l;
    if (peak && scores[l] >= equal && d < distance) {
      chosen = l;
      distance = d;
    }
  }
  return chosen;
}

// A frame whose new part (what the previous frame does not cover) is this
// many times as loud, per sample, as what the previous frame laid under it
// starts a hit: it is laid where it belongs, not searched.
constexpr double kOnsetRise = 4.0;

// The mean square of length samples from at on, over all channels.
double power(std::span<const std::span<const float>> channels, std::size_t at, std::size_t length) {
  double sum = 0.0;
  for (std::span<const float> x : channels) {
    for (std::size_t m = at; m < at + length; ++m) sum += static_cast<double>(x[m]) * x[m];
  }
  return length > 0 ? sum / static_cast<double>(length) : 0.0;
}

// The point of a frame (input from `at` on, window.size() samples of every
// channel) where its music sits: the window-weighted energy centroid of
// all channels, in samples from the frame's start; its middle in silence.
double music_point(std::span<const std::span<const float>> channels, std::size_t at, std::span<const float> window) {
  double weight = 0.0;
  double moment = 0.0;
  for (std::span<const float> x : channels) {
    for (std::size_t m = 0; m < window.size(); ++m) {
      const double e = static_cast<double>(window[m]) * x[at + m] * x[at + m];
      weight += e;
      moment += e * static_cast<double>(m);
    }
  }
  return weight > 0.0 ? moment / weight : static_cast<double>(window.size()) / 2.0;
}

// Output searched before the first sample a part needs, in seconds: the
// search is taken up there from where its first frame belongs and often
// meets the whole stretch's own choices within that (though not always:
// two chains of choices can keep a steady offset of a waveform period for
// long).
constexpr double kWarmupSecs = 5.0;

// Output samples [out_from, out_to) of the stretch of every channel, each
// len samples long, with the frame positions chosen once for all of them
// (ratio and rate already checked).  The whole stretch is [0, its length);
// a part lays only the frames it needs and those of kWarmupSecs before.
std::vector<std::vector<float>> stretch(std::span<const std::span<const float>> channels, std::size_t len,
                                        std::uint32_t sample_rate, double speed_ratio, std::size_t out_from,
                                        std::size_t out_to) {
  std::vector<std::vector<float>> out;
  const double rate = sample_rate;
  const std::size_t frame = nearest(kFrameSecs * rate);
  const std::size_t half = frame / 2;
  // Frames overlap by at least a quarter frame, so that every splice is a
  // cross-fade: at half a frame ÷ ratio they would barely touch below a
  // ratio of 2/3 (one sample at 0.5) and meet in hard cuts.
  const std::size_t out_hop =
      std::min(nearest(static_cast<double>(half) / speed_ratio), frame - frame / kMinOverlapDivisor);
  if (len == 0 || frame < 2 || out_hop == 0) {
    out_to = std::min(out_to, len);
    out_from = std::min(out_from, out_to);
    for (std::span<const float> x : channels) {
      out.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(out_from), x.begin() + static_cast<std::ptrdiff_t>(out_to));
    }
    return out;
  }
  const std::size_t tolerance = nearest(kToleranceSecs * rate);
  const std::size_t out_len = nearest(static_cast<double>(len) / speed_ratio);
  out_to = std::min(out_to, out_len);
  out_from = std::min(out_from, out_to);

  // The frames that reach [out_from, out_to), the search started earlier.
  const std::size_t warmup = nearest(kWarmupSecs * rate) / out_hop + 1;
  const std::size_t first_needed = out_from >= frame ? (out_from - frame) / out_hop + 1 : 0;
  const std::size_t first_frame = first_needed > warmup ? first_needed - warmup : 0;
  const std::size_t base = first_frame * out_hop;  // the output position of acc[0]

  const std::vector<float> window = periodic_hann(frame);
  const std::size_t buffer_len = frame + out_len;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    out.push_back(mixing::sample_buffer(std::max(out_to, base + frame) - base + frame));
  }
  std::size_t frames_end = first_frame;  // one past the last frame laid
  Correlator correlator;

  // Where the frame laid at output position P belongs in the input.  Its
  // input plays at the original speed inside the frame, so only one point
  // of it can sit at its stretched time; that point is the frame's music:
  // the middle of the frame for steady sound, the hit of a frame that holds
  // one (its window-weighted energy centroid).  The frame starting at input
  // s puts input s + u at P + u, whose stretched time is (s + u) ÷ ratio,
  // so the point u lies right for s = (P + u) × ratio − u.  Counted from
  // the output position alone, the place never carries one frame's shift on
  // to the next, and the input keeps the requested speed.
  const double half_frame = static_cast<double>(frame) / 2.0;
  const auto belongs_at = [&](std::size_t out_pos) {
    const double out_at = static_cast<double>(out_pos);
    const std::size_t last_start = len - std::min(len, frame);
    const std::size_t centred = std::min(nearest((out_at + half_frame) * speed_ratio - half_frame), last_start);
    const double u = music_point(channels, centred, window);
    return std::min(nearest((out_at + u) * speed_ratio - u), last_start);
  };

  // Each frame is searched within the tolerance of where it belongs for the
  // best match of what the previous frame laid under it (the template: the
  // previous frame's input from the output hop on, as long as the two
  // overlap), so the waveform runs on across the splice.  Peaks of the
  // scores within kNearTie of the best count as equal and the one nearest
  // where the frame belongs is taken: in silence and between the repeats
  // of a steady tone nothing else decides, and the smallest lag winning
  // those ties would move every frame (and every hit that follows a quiet
  // stretch) to the early edge of the window, laying the music a tolerance
  // late.  New sound that the previous frame did not hold plays no part in
  // the search, and a frame whose new part starts a hit (kOnsetRise) is not
  // searched at all: matching the quiet tail before a kick would move the
  // kick by up to the tolerance.  So a hit lands where its frame belongs,
  // and the frames after it, matching it, keep it there.  All channels
  // share one search, so they keep their phase relation (a stereo image
  // does not smear, a mono sum does not cancel).  Frames go on as long as the input
  // still holds one, so that little of the output's end stays silent.
  const std::size_t overlap = frame - out_hop;
  std::size_t previous = first_frame > 0 && frame <= len ? belongs_at(base - out_hop) : 0;
  for (std::size_t out_pos = base; frame <= len && out_pos + frame <= buffer_len && out_pos < out_to;
       out_pos += out_hop) {
    const std::size_t target = belongs_at(out_pos);
    std::size_t chosen = target;
    const bool hit = power(channels, target + overlap, out_hop) > kOnsetRise * power(channels, previous + out_hop, overlap);
    if (out_pos > 0 && !hit) {
      const std::size_t from = target > tolerance ? target - tolerance : 0;
      const std::size_t lags = std::min(target - from + tolerance, len - frame - from) + 1;
      chosen = from + chosen_lag(correlator.scores(channels, previous + out_hop, overlap, from, lags - 1 + overlap, lags),
                                 target - from);
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const float* x = channels[c].data() + chosen;
      float* acc = out[c].data() + (out_pos - base);
      for (std::size_t m = 0; m < frame; ++m) acc[m] += window[m] * x[m];
    }
    frames_end = out_pos / out_hop + 1;
    previous = chosen;
  }

  // Dividing by the summed windows (not their squares) gives every sample
  // the input's level: one frame alone passes its samples unchanged, and
  // overlapping aligned frames cross-fade.  Frames lie every out_hop from
  // 0, so the sum at i is over the frames k with 0 ≤ i − k·out_hop < frame.
  for (std::size_t i = out_from; i < out_to; ++i) {
    const std::size_t last = std::min(i / out_hop + 1, frames_end);
    const std::size_t first = i >= frame ? (i - frame) / out_hop + 1 : 0;
    double sum = 0.0;
    for (std::size_t k = first; k < last; ++k) sum += window[i - k * out_hop];
    for (std::vector<float>& acc : out) {
      acc[i - out_from] = sum > kMinWindowSum ? static_cast<float>(acc[i - base] / sum) : 0.0f;
    }
  }
  for (std::vector<float>& acc : out) acc.resize(out_to - out_from);
  return out;
}

std::optional<std::string> precondition_error(std::uint32_t sample_rate, double speed_ratio) {
  if (!(speed_ratio > 0.0)) return "speed_ratio must be positive";
  if (sample_rate == 0) return "sample_rate must be positive";
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<float>, std::string> time_stretch(std::span<const float> samples,
                                                             std::uint32_t sample_rate, double speed_ratio) {
  if (auto error = precondition_error(sample_rate, speed_ratio)) return std::unexpected(*error);
  const std::span<const float> channels[] = {samples};
  return std::move(stretch(channels, samples.size(), sample_rate, speed_ratio, 0, kWhole).front());
}

std::expected<StereoStretch, std::string> time_stretch_stereo(std::span<const float> left,
                                                              std::span<const float> right,
                                                              std::uint32_t sample_rate, double speed_ratio) {
  if (auto error = precondition_error(sample_rate, speed_ratio)) return std::unexpected(*error);
  const std::span<const float> channels[] = {left, right};
  auto out = stretch(channels, std::min(left.size(), right.size()), sample_rate, speed_ratio, 0, kWhole);
  return StereoStretch{std::move(out[0]), std::move(out[1])};
}

std::expected<StereoStretch, std::string> time_stretch_stereo_part(std::span<const float> left,
                                                                   std::span<const float> right,
                                                                   std::uint32_t sample_rate, double speed_ratio,
                                                                   std::size_t from, std::size_t to) {
  if (auto error = precondition_error(sample_rate, speed_ratio)) return std::unexpected(*error);
  const std::span<const float> channels[] = {left, right};
  auto out = stretch(channels, std::min(left.size(), right.size()), sample_rate, speed_ratio, from, to);
  return StereoStretch{std::move(out[0]), std::move(out[1])};
}

}  // namespace engine::time_stretch
