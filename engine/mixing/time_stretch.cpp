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
#include <utility>

#include "engine/mixing/complex_product.h"
#include "engine/mixing/sample_buffer.h"
#include "engine/mixing/stretch_level.h"
#include "engine/mixing/stretch_onsets.h"
#include "engine/mixing/stretch_split.h"
#include "engine/mixing/stretch_vocoder.h"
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
    w[k] = static_cast<float>(
        0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n))));
  }
  return w;
}

// The percussive part of one channel, read as the input less its harmonic
// part: the same values the split's percussive part holds, taken where a
// frame reads them, so that no buffer as long as the song holds them.
struct StruckPart {
  std::span<const float> input;     // the input under the harmonic part, sample for sample
  std::span<const float> harmonic;  // the split's harmonic part
  float operator[](std::size_t i) const { return input[i] - harmonic[i]; }
};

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
  std::span<const float> scores(std::span<const StruckPart> channels, std::size_t template_at, std::size_t template_len,
                                std::size_t window_at, std::size_t window_len, std::size_t lags) {
    Plans& p = plans_for(std::bit_ceil(window_len));
    std::span<std::complex<float>> product = p.inverse.spectrum();
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const StruckPart& x = channels[c];
      p.load(x, template_at, template_len);
      p.forward.execute();
      std::copy(p.forward.spectrum().begin(), p.forward.spectrum().end(), p.tmpl_bins.begin());
      p.load(x, window_at, window_len);
      p.forward.execute();
      const std::span<const std::complex<float>> bins = p.forward.spectrum();
      // The first channel's products start the sum: the same values as
      // added to zeros, and no pass to clear the sum first.
      if (c == 0) {
        for (std::size_t k = 0; k < product.size(); ++k) product[k] = times_conjugate(bins[k], p.tmpl_bins[k]);
      } else {
        for (std::size_t k = 0; k < product.size(); ++k) product[k] += times_conjugate(bins[k], p.tmpl_bins[k]);
      }
    }
    if (channels.empty()) std::fill(product.begin(), product.end(), std::complex<float>());
    p.inverse.execute();
    return p.inverse.reals().first(lags);
  }

 private:
  struct Plans {
    explicit Plans(std::size_t n)
        : forward(n, platform::FftDirection::Forward),
          inverse(n, platform::FftDirection::Inverse),
          tmpl_bins(n / 2 + 1) {}

    // Puts samples [at, at + n) of x at the start of the forward input,
    // zeros after them.  The transform leaves its input as it was, so only
    // what the last samples put there past the new ones needs clearing.
    void load(const StruckPart& x, std::size_t at, std::size_t n) {
      const std::span<float> reals = forward.reals();
      for (std::size_t i = 0; i < n; ++i) reals[i] = x[at + i];
      if (filled > n) {
        std::fill(reals.begin() + static_cast<std::ptrdiff_t>(n), reals.begin() + static_cast<std::ptrdiff_t>(filled),
                  0.0f);
      }
      filled = n;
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

// Output searched before the first sample a part needs, in seconds: the
// search is taken up there from where its first frame belongs and often
// meets the whole stretch's own choices within that (though not always:
// two chains of choices can keep a steady offset of a waveform period for
// long).
constexpr double kWarmupSecs = 5.0;
// How far before and after the point found for it an onset's attack may
// start: a soft click under a slowly swelling kick body is found late.
constexpr double kAttackBeforeSecs = 0.02;
constexpr double kAttackAfterSecs = 0.005;
// How far a frame that lays an onset may be searched from the offset that
// puts the onset on its time: a millisecond keeps the attack on the beat,
// and lets what rings on through the onset (a tone's tail, a note the split
// calls struck) continue in phase where a period or part of one allows.
constexpr double kOnsetReachSecs = 0.001;

// The sizes of one stretch, fixed by the input length, the rate and the
// ratio.
struct Layout {
  std::size_t len = 0;  // input samples (of every channel)
  double ratio = 1.0;
  std::size_t frame = 0;
  std::size_t out_hop = 0;
  std::size_t out_len = 0;
  std::size_t tolerance = 0;      // the search reach of a frame without an onset
  std::size_t attack_before = 0;  // how far an onset's attack may start before its point
  std::size_t attack_after = 0;   // and after it
  std::size_t onset_reach = 0;    // the search reach of a frame that lays an onset
};

// The layout, or nothing when the stretch leaves the input as it is (no
// input, frames under 2 samples, an output hop of 0).
std::optional<Layout> layout_for(std::size_t len, std::uint32_t sample_rate, double speed_ratio) {
  const double rate = sample_rate;
  Layout l;
  l.len = len;
  l.ratio = speed_ratio;
  l.frame = nearest(kFrameSecs * rate);
  // Frames overlap by at least a quarter frame, so that every splice is a
  // cross-fade: at half a frame ÷ ratio they would barely touch below a
  // ratio of 2/3 (one sample at 0.5) and meet in hard cuts.
  l.out_hop = std::min(nearest(static_cast<double>(l.frame / 2) / speed_ratio), l.frame - l.frame / kMinOverlapDivisor);
  if (len == 0 || l.frame < 2 || l.out_hop == 0) return std::nullopt;
  l.out_len = nearest(static_cast<double>(len) / speed_ratio);
  l.tolerance = nearest(kToleranceSecs * rate);
  l.attack_before = nearest(kAttackBeforeSecs * rate);
  l.attack_after = nearest(kAttackAfterSecs * rate);
  l.onset_reach = nearest(kOnsetReachSecs * rate);
  return l;
}

// The input starts a frame may be taken from, [from, to], and the one it
// belongs at.
struct Candidates {
  std::size_t target = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  bool lays_onset = false;  // laid within kOnsetReachSecs of the target, with an onset in its place
  std::size_t onset = 0;    // the input sample of the onset it lays
};

// Where each frame belongs in the input and how far it may be searched.
//
// A frame's input plays at the original speed inside it, so only one of its
// points can sit at its stretched time.  A frame whose output span holds an
// onset's stretched time lays that onset (the strongest by the window
// there) at it: the frame starting at input s puts input q at P + q − s,
// which is q ÷ ratio for s = P + q − q ÷ ratio, and it is searched only
// within kOnsetReachSecs of that start: so the beats of dense music keep
// their place even where no hit stands far above the pads, bass and reverb
// under it, and what rings on through the onset may still continue in
// phase.  Every later frame that holds the same onset takes the offset the
// first one took, so they sum as the input did.
// Every other frame belongs where its middle sits at its stretched time and
// is searched within the tolerance, but never so far that an onset's attack
// comes into it: it would play up to a tolerance off its place, a flam.
// Counted from the output position alone, the place never carries one
// frame's shift on to the next, and the input keeps the requested speed.
class Placer {
 public:
  Placer(const Layout& layout, std::vector<Onset> onsets, std::span<const float> window)
      : l_(layout), onsets_(std::move(onsets)), window_(window) {}

  // Where the frame laid at output position out_pos belongs.
  Candidates at(std::size_t out_pos) const {
    if (const Onset* o = laid_onset(out_pos)) return laying(*o, out_pos);
    const double half = static_cast<double>(l_.frame) / 2.0;
    Candidates c = around(start_within((static_cast<double>(out_pos) + half) * l_.ratio - half), l_.tolerance);
    return clear_of_onsets(c, out_pos);
  }

  // Whether a frame starting at input `start` holds the attack of no onset
  // but the one at input `except`.
  bool admits(std::size_t start, std::size_t except) const {
    for (auto it = first_from(start > l_.attack_after ? start - l_.attack_after : 0);
         it != onsets_.end() && it->at < start + l_.frame + l_.attack_before; ++it) {
      if (it->at != except) return false;
    }
    return true;
  }

 private:
  // The first onset at or after input sample at.
  std::vector<Onset>::const_iterator first_from(std::size_t at) const {
    return std::lower_bound(onsets_.begin(), onsets_.end(), at, [](const Onset& o, std::size_t q) { return o.at < q; });
  }

  // The onset this frame lays: of those whose stretched time falls in
  // [out_pos, out_pos + frame), the strongest times the window there.
  const Onset* laid_onset(std::size_t out_pos) const {
    auto it = first_from(static_cast<std::size_t>(std::floor(static_cast<double>(out_pos) * l_.ratio)));
    const Onset* best = nullptr;
    float best_weight = 0.0f;
    for (; it != onsets_.end(); ++it) {
      const double u = static_cast<double>(it->at) / l_.ratio - static_cast<double>(out_pos);
      if (u >= static_cast<double>(l_.frame)) break;
      if (u < 0.0) continue;
      const float weight = it->strength * window_[static_cast<std::size_t>(u)];
      if (!best || weight > best_weight) {
        best = &*it;
        best_weight = weight;
      }
    }
    return best;
  }

  // The frame at out_pos laid with the offset that puts onset o at its
  // stretched time.
  Candidates laying(const Onset& o, std::size_t out_pos) const {
    const double q = static_cast<double>(o.at);
    const std::size_t target = start_within(q - (q / l_.ratio - static_cast<double>(out_pos)));
    const Candidates c = around(target, l_.onset_reach);
    return {target, c.from, c.to, true, o.at};
  }

  // The candidates [from, to] narrowed so that no onset's attack lies in
  // the frame.  An onset rules out the starts of a zone wider than the whole
  // search, so it cuts the search from one side.  When no start escapes
  // them (far from a ratio of 1, the frame's edges lie far from their
  // stretched time), the frame is laid with the offset of the strongest of
  // them, so that the attack it holds plays in its place.
  Candidates clear_of_onsets(Candidates c, std::size_t out_pos) const {
    const std::size_t reach = l_.frame + l_.attack_before;
    std::size_t from = c.from, to = c.to;
    const Onset* strongest = nullptr;
    for (auto it = first_from(c.from > l_.attack_after ? c.from - l_.attack_after : 0);
         it != onsets_.end() && it->at <= c.to + reach; ++it) {
      // The starts s whose frame [s, s + frame) meets the attack's span
      // [at − before, at + after].
      const std::size_t zone_from = it->at + 1 > reach ? it->at + 1 - reach : 0;
      const std::size_t zone_to = it->at + l_.attack_after;
      if (zone_to < c.from || zone_from > c.to) continue;
      if (!strongest || it->strength > strongest->strength) strongest = &*it;
      if (zone_to < from || zone_from > to) continue;
      if (zone_from <= from) {
        from = zone_to + 1;
      } else {
        to = zone_from - 1;
      }
    }
    if (from > to) return laying(*strongest, out_pos);
    return {c.target, from, to};
  }

  std::size_t start_within(double s) const { return std::min(nearest(std::max(s, 0.0)), l_.len - l_.frame); }

  Candidates around(std::size_t target, std::size_t reach) const {
    return {target, target > reach ? target - reach : 0, std::min(target + reach, l_.len - l_.frame)};
  }

  const Layout& l_;
  std::vector<Onset> onsets_;
  std::span<const float> window_;
};

// Chooses each frame's start among its candidates where it best continues
// what the frame before laid under it (the template: that frame's input
// from the output hop on, as long as the two overlap), so the waveform runs
// on across the splice.  Before a frame that lays an onset, which is
// searched only within a millisecond, it also matches the head of that
// frame at its target, so that the splice into the onset's frame is in
// phase too (a low bass a few milliseconds out of phase there would cancel
// in the cross-fade).  Peaks of the scores within kNearTie of the best
// count as equal and the one nearest where the frame belongs is taken: in
// silence and between the repeats of a steady tone nothing else decides,
// and the smallest lag winning those ties would lay the music a tolerance
// late.  All channels share one search, so they keep their phase relation
// (a stereo image does not smear, a mono sum does not cancel).
class Searcher {
 public:
  // Sample i of each channel is input sample origin + i.
  Searcher(std::span<const StruckPart> channels, std::size_t origin, const Layout& l, const Placer& placer)
      : channels_(channels),
        origin_(origin),
        placer_(placer),
        hop_(l.out_hop),
        overlap_(l.frame - l.out_hop),
        tolerance_(l.tolerance) {}

  // The start of the frame of candidates c, after a frame that started at
  // input `previous` and before the frame of candidates next.  Before an
  // onset's frame, the start that continues it exactly (the same offset
  // from input to output) is a candidate too when it lies within the
  // tolerance and holds no other onset's attack: that frame then holds the
  // onset's attack in its place as well, and the splice is seamless.
  std::size_t choose(const Candidates& c, std::size_t previous, const Candidates& next) {
    const std::size_t chosen = c.to > c.from ? searched(c, previous, next) : c.from;
    if (!next.lays_onset || next.target < hop_) return chosen;
    const std::size_t joined = next.target - hop_;
    const std::size_t distance = joined > c.target ? joined - c.target : c.target - joined;
    if ((joined >= c.from && joined <= c.to) || distance > tolerance_ || !placer_.admits(joined, next.onset)) {
      return chosen;
    }
    const auto score = [&](std::size_t s) { return match(previous + hop_, s) + match(next.target, s + hop_); };
    return score(joined) > score(chosen) ? joined : chosen;
  }

 private:
  std::size_t searched(const Candidates& c, std::size_t previous, const Candidates& next) {
    const std::size_t lags = c.to - c.from + 1;
    const std::size_t preferred = std::clamp(c.target, c.from, c.to) - c.from;
    const std::span<const float> behind =
        correlator_.scores(channels_, previous + hop_ - origin_, overlap_, c.from - origin_, lags - 1 + overlap_, lags);
    if (!next.lays_onset) return c.from + chosen_lag(behind, preferred);
    both_.assign(behind.begin(), behind.end());
    const std::span<const float> ahead = correlator_.scores(channels_, next.target - origin_, overlap_,
                                                            c.from + hop_ - origin_, lags - 1 + overlap_, lags);
    for (std::size_t k = 0; k < lags; ++k) both_[k] += ahead[k];
    return c.from + chosen_lag(both_, preferred);
  }

  // Σ_channels Σ_m input[a + m] × input[b + m] over the overlap.
  double match(std::size_t a, std::size_t b) const {
    double sum = 0.0;
    for (const StruckPart& x : channels_) {
      for (std::size_t m = 0; m < overlap_; ++m) sum += static_cast<double>(x[a - origin_ + m]) * x[b - origin_ + m];
    }
    return sum;
  }

  std::span<const StruckPart> channels_;
  std::size_t origin_;
  const Placer& placer_;
  std::size_t hop_;
  std::size_t overlap_;
  std::size_t tolerance_;
  Correlator correlator_;
  std::vector<float> both_;
};

// The frames of the output range [out_from, out_to): those that reach it,
// and kWarmupSecs of frames before them, from which the search is taken up.
struct FrameSpan {
  std::size_t first = 0;  // the first frame laid
  std::size_t base = 0;   // its output position, that of the accumulators' sample 0
};

FrameSpan frames_for(const Layout& l, std::uint32_t sample_rate, std::size_t out_from) {
  const std::size_t warmup = nearest(kWarmupSecs * sample_rate) / l.out_hop + 1;
  const std::size_t first_needed = out_from >= l.frame ? (out_from - l.frame) / l.out_hop + 1 : 0;
  const std::size_t first = first_needed > warmup ? first_needed - warmup : 0;
  return {first, first * l.out_hop};
}

// The input samples [from, to) that the frames of output [base, out_to) can
// read: those around where the ratio puts them, widened by how far a frame
// may be searched, laid for an onset or kept clear of one (which grows with
// the ratio's distance from 1).
std::pair<std::size_t, std::size_t> input_reach(const Layout& l, std::size_t base, std::size_t out_to) {
  const double skew = std::abs(l.ratio - 1.0) + std::abs(1.0 - 1.0 / l.ratio);
  const std::size_t margin =
      nearest(4.0 * static_cast<double>(l.frame) * (1.0 + skew)) + 4 * (l.tolerance + l.attack_before);
  const std::size_t from = nearest(static_cast<double>(base) * l.ratio);
  const std::size_t to = nearest(static_cast<double>(out_to + 2 * l.frame) * l.ratio) + margin;
  return {from > margin ? from - margin : 0, std::min(to, l.len)};
}

// Lays the frames of [base, out_to) of the channels (sample i of each is
// input sample origin + i) into the accumulators (out[c][i] holds output
// position base + i), each where the placer and the searcher put it, a
// frame that lays the same onset as the one before it at that one's offset.
// Frames go on as long as the input still holds one, so that little of the
// output's end stays silent.  Returns one past the last frame laid.
std::size_t lay_frames(std::span<const StruckPart> channels, std::size_t origin, const Layout& l, const Placer& placer,
                       std::span<const float> window, FrameSpan span, std::size_t out_to,
                       std::vector<std::vector<float>>& out) {
  const std::size_t buffer_len = l.frame + l.out_len;
  Searcher searcher(channels, origin, l, placer);
  std::size_t frames_end = span.first;
  if (l.frame > l.len) return frames_end;
  Candidates before = span.first > 0 ? placer.at(span.base - l.out_hop) : Candidates{};
  std::size_t previous = before.target;
  Candidates c = placer.at(span.base);
  for (std::size_t out_pos = span.base; out_pos + l.frame <= buffer_len && out_pos < out_to; out_pos += l.out_hop) {
    const Candidates next = placer.at(out_pos + l.out_hop);
    std::size_t chosen = out_pos == 0 ? c.target : searcher.choose(c, previous, next);
    if (c.lays_onset && before.lays_onset && before.onset == c.onset && out_pos > span.base) {
      chosen = std::clamp(c.target + previous - before.target, c.from, c.to);
    }
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
      const StruckPart& x = channels[ch];
      const std::size_t at = chosen - origin;
      float* acc = out[ch].data() + (out_pos - span.base);
      for (std::size_t m = 0; m < l.frame; ++m) acc[m] += window[m] * x[at + m];
    }
    frames_end = out_pos / l.out_hop + 1;
    previous = chosen;
    before = c;
    c = next;
  }
  return frames_end;
}

// Divides output samples [out_from, out_to) by the summed windows there and
// moves them to the accumulators' start, cut to that range.  Dividing by
// the summed windows (not their squares) gives every sample the input's
// level: one frame alone passes its samples unchanged, and overlapping
// aligned frames cross-fade.  Frames lie every out_hop from 0, so the sum
// at i is over the frames k < frames_end with 0 ≤ i − k·out_hop < frame.
void normalise(const Layout& l, std::span<const float> window, FrameSpan span, std::size_t frames_end,
               std::size_t out_from, std::size_t out_to, std::vector<std::vector<float>>& out) {
  const auto summed = [&](std::size_t i, std::size_t first, std::size_t last) {
    double sum = 0.0;
    for (std::size_t k = first; k < last; ++k) sum += window[i - k * l.out_hop];
    return sum;
  };
  // Where every frame that reaches a sample is laid, its sum depends only
  // on where it falls within a hop: the same sum, added in the same order.
  std::vector<double> full(l.out_hop);
  for (std::size_t r = 0; r < l.out_hop; ++r) {
    const std::size_t i = r + l.frame / l.out_hop * l.out_hop + l.out_hop;
    full[r] = summed(i, (i - l.frame) / l.out_hop + 1, i / l.out_hop + 1);
  }
  for (std::size_t i = out_from; i < out_to; ++i) {
    const std::size_t last = std::min(i / l.out_hop + 1, frames_end);
    const std::size_t first = i >= l.frame ? (i - l.frame) / l.out_hop + 1 : 0;
    const double sum = i >= l.frame && last == i / l.out_hop + 1 ? full[i % l.out_hop] : summed(i, first, last);
    for (std::vector<float>& acc : out) {
      acc[i - out_from] = sum > kMinWindowSum ? static_cast<float>(acc[i - span.base] / sum) : 0.0f;
    }
  }
  for (std::vector<float>& acc : out) acc.resize(out_to - out_from);
}

// Output samples [out_from, out_to) of every channel unchanged, for a
// stretch that leaves its input as it is.
std::vector<std::vector<float>> unchanged(std::span<const std::span<const float>> channels, std::size_t len,
                                          std::size_t out_from, std::size_t out_to) {
  out_to = std::min(out_to, len);
  out_from = std::min(out_from, out_to);
  std::vector<std::vector<float>> out;
  for (std::span<const float> x : channels) {
    out.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(out_from),
                     x.begin() + static_cast<std::ptrdiff_t>(out_to));
  }
  return out;
}

// Output samples [out_from, out_to) of the stretch of every channel, each
// len samples long, with the frame positions chosen once for all of them
// (ratio and rate already checked).  The whole stretch is [0, its length);
// a part lays only the frames it needs and those of kWarmupSecs before.
std::vector<std::vector<float>> stretch(std::span<const std::span<const float>> channels, std::size_t len,
                                        std::uint32_t sample_rate, double speed_ratio, std::size_t out_from,
                                        std::size_t out_to) {
  const std::optional<Layout> layout = layout_for(len, sample_rate, speed_ratio);
  if (!layout) return unchanged(channels, len, out_from, out_to);
  const Layout& l = *layout;
  out_to = std::min(out_to, l.out_len);
  out_from = std::min(out_from, out_to);
  const FrameSpan span = frames_for(l, sample_rate, out_from);

  std::vector<std::span<const float>> cut;
  for (std::span<const float> x : channels) cut.push_back(x.first(len));
  if (l.frame > l.len) return std::vector<std::vector<float>>(channels.size(), std::vector<float>(out_to - out_from));

  // The held and the struck part of the input under the frames, each
  // stretched by the method that keeps what the ear follows in it, over
  // the output that the level of [out_from, out_to) is measured on.
  const std::size_t reach = level_reach(sample_rate);
  const std::size_t work_to = std::min(l.out_len, out_to + reach);
  const std::size_t work_from = std::max(span.base, out_from > reach ? out_from - reach : 0);
  const auto [wsola_from, wsola_to] = input_reach(l, span.base, work_to);
  const InputRange vocoded = vocoder_reach(len, sample_rate, speed_ratio, span.base, work_to);
  // The onsets are found over all the input the split reads, which takes in
  // all the frames can lay or have to keep clear of.
  const std::size_t split_from = std::min(wsola_from, vocoded.from), split_to = std::max(wsola_to, vocoded.to);
  std::vector<Onset> onsets = find_onsets(cut, sample_rate, split_from, split_to);
  std::vector<std::size_t> onset_samples;
  for (const Onset& o : onsets) onset_samples.push_back(o.at);
  const SplitParts parts = split_harmonic(cut, sample_rate, split_from, split_to, onset_samples);
  std::vector<std::span<const float>> harmonic;
  std::vector<StruckPart> percussive;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    harmonic.emplace_back(parts.harmonic[c]);
    percussive.push_back({cut[c].subspan(parts.from, parts.harmonic[c].size()), parts.harmonic[c]});
  }

  const std::vector<float> window = periodic_hann(l.frame);
  const Placer placer(l, std::move(onsets), window);
  std::vector<std::vector<float>> out;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    out.push_back(mixing::sample_buffer(std::max(work_to, span.base + l.frame) - span.base + l.frame));
  }
  const std::size_t frames_end = lay_frames(percussive, parts.from, l, placer, window, span, work_to, out);
  normalise(l, window, span, frames_end, work_from, work_to, out);
  const std::vector<std::span<float>> sums(out.begin(), out.end());
  vocode(harmonic, parts.from, len, sample_rate, speed_ratio, span.base, work_from, work_to, onset_samples, sums);
  match_level(cut, len, sample_rate, speed_ratio, work_from, out_from, out_to, out);
  for (std::vector<float>& y : out) {
    y.erase(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(out_from - work_from));
    y.resize(out_to - out_from);
  }
  return out;
}

std::optional<std::string> precondition_error(std::uint32_t sample_rate, double speed_ratio) {
  if (!(speed_ratio > 0.0)) return "speed_ratio must be positive";
  if (sample_rate == 0) return "sample_rate must be positive";
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<float>, std::string> time_stretch(std::span<const float> samples, std::uint32_t sample_rate,
                                                            double speed_ratio) {
  if (auto error = precondition_error(sample_rate, speed_ratio)) return std::unexpected(*error);
  const std::span<const float> channels[] = {samples};
  return std::move(stretch(channels, samples.size(), sample_rate, speed_ratio, 0, kWhole).front());
}

std::expected<StereoBuffer, std::string> time_stretch_stereo(std::span<const float> left, std::span<const float> right,
                                                             std::uint32_t sample_rate, double speed_ratio) {
  if (auto error = precondition_error(sample_rate, speed_ratio)) return std::unexpected(*error);
  const std::span<const float> channels[] = {left, right};
  auto out = stretch(channels, std::min(left.size(), right.size()), sample_rate, speed_ratio, 0, kWhole);
  return StereoBuffer{std::move(out[0]), std::move(out[1])};
}

std::expected<StereoBuffer, std::string> time_stretch_stereo_part(std::span<const float> left,
                                                                  std::span<const float> right,
                                                                  std::uint32_t sample_rate, double speed_ratio,
                                                                  std::size_t from, std::size_t to) {
  if (auto error = precondition_error(sample_rate, speed_ratio)) return std::unexpected(*error);
  const std::span<const float> channels[] = {left, right};
  auto out = stretch(channels, std::min(left.size(), right.size()), sample_rate, speed_ratio, from, to);
  return StereoBuffer{std::move(out[0]), std::move(out[1])};
}

}  // namespace engine::time_stretch
