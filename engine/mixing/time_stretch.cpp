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
  // The lag l < lags with the highest Σ_channels Σ_m tmpl[m] × input[l + m]
  // (the smallest such lag on ties), the template and input window of each
  // channel starting at template_at and window_at and of the given lengths.
  // lags + template_len − 1 must not exceed window_len.  The transforms are
  // circular and as long as the window rounded up to a power of two: the
  // template's samples past a lag's reach wrap only into the padding, so the
  // scores of the lags asked for are those of the plain correlation.
  std::size_t best_lag(std::span<const std::span<const float>> channels, std::size_t template_at,
                       std::size_t template_len, std::size_t window_at, std::size_t window_len, std::size_t lags) {
    Plans& p = plans_for(std::bit_ceil(window_len));
    std::span<std::complex<float>> product = p.inverse.spectrum();
    std::fill(product.begin(), product.end(), std::complex<float>());
    std::span<float> reals = p.forward.reals();
    for (std::span<const float> x : channels) {
      const auto tmpl = x.subspan(template_at, template_len);
      std::fill(std::copy(tmpl.begin(), tmpl.end(), reals.begin()), reals.end(), 0.0f);
      p.forward.execute();
      std::copy(p.forward.spectrum().begin(), p.forward.spectrum().end(), p.tmpl_bins.begin());
      const auto window = x.subspan(window_at, window_len);
      std::fill(std::copy(window.begin(), window.end(), reals.begin()), reals.end(), 0.0f);
      p.forward.execute();
      const std::span<const std::complex<float>> bins = p.forward.spectrum();
      for (std::size_t k = 0; k < product.size(); ++k) product[k] += bins[k] * std::conj(p.tmpl_bins[k]);
    }
    p.inverse.execute();
    const std::span<const float> scores = p.inverse.reals();
    std::size_t best = 0;
    for (std::size_t l = 1; l < lags; ++l) {
      if (scores[l] > scores[best]) best = l;
    }
    return best;
  }

 private:
  struct Plans {
    explicit Plans(std::size_t n)
        : forward(n, platform::FftDirection::Forward), inverse(n, platform::FftDirection::Inverse), tmpl_bins(n / 2 + 1) {}
    platform::RealFft<float> forward;
    platform::RealFft<float> inverse;
    std::vector<std::complex<float>> tmpl_bins;
  };

  Plans& plans_for(std::size_t n) {
    std::unique_ptr<Plans>& p = plans_[n];
    if (!p) p = std::make_unique<Plans>(n);
    return *p;
  }

  std::map<std::size_t, std::unique_ptr<Plans>> plans_;
};

// Output searched before the first sample a part needs, in seconds: the
// search is taken up there from the nominal position and often meets the
// whole stretch's own choices within that (though not always: two chains
// of choices can keep a steady offset of a waveform period for long).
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

  const auto nominal_of = [&](std::size_t out_pos) { return nearest(static_cast<double>(out_pos) * speed_ratio); };

  // The frame laid at output position P belongs at input position P ×
  // ratio (about half a frame after the previous one; the output hop is
  // rounded, the input position is not, so the speed is the one asked
  // for).  The search shifts each frame by at most the tolerance around
  // that position; the shift is not carried on to the next frame, so the
  // input never drifts off the requested speed.  The template is the input
  // that follows the previous frame, what the output would hold at this
  // frame's place had that frame gone on: below a ratio of 1 frames overlap
  // too little for the output already laid to show the waveform, and
  // aligning with it would leave phase jumps at the splices.  All channels
  // share one search, so they keep their phase relation (a stereo image
  // does not smear, a mono sum does not cancel).  Frames go on as long as
  // the search window still holds one, so that little of the output's end
  // stays silent.
  std::size_t previous = first_frame > 0 ? nominal_of(base - out_hop) : 0;
  for (std::size_t out_pos = base; out_pos + frame <= buffer_len && out_pos < out_to; out_pos += out_hop) {
    const std::size_t nominal = nominal_of(out_pos);
    const std::size_t from = nominal > tolerance ? nominal - tolerance : 0;
    if (from + frame > len) break;
    std::size_t chosen = nominal;
    const std::size_t follow = previous + out_hop;
    if (out_pos > 0 && follow < len) {
      const std::size_t to = std::min(len, from + frame + 2 * tolerance);
      chosen = from + correlator.best_lag(channels, follow, std::min(frame, len - follow), from, to - from,
                                          to - from - frame + 1);
    }
    if (chosen + frame > len) break;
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
