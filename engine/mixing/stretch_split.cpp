#include "engine/mixing/stretch_split.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "engine/mixing/median17.h"
#include "engine/mixing/sample_buffer.h"
#include "platform/fft.h"

namespace engine::time_stretch {
namespace {

constexpr double kFrameSecs = 0.085;
constexpr std::size_t kLeastFrame = 16;
constexpr std::size_t kHopsPerFrame = 4;
// Both medians reach this many frames or bins to either side (17 in all).
constexpr long kReach = 8;
constexpr std::size_t kSpan = 2 * kReach + 1;
static_assert(kSpan == 17, "the median across bins is taken over 17");
// A bin is held where at least this many of its kSpan frames (about 0.16 s
// of the 0.4 s) stand above the struck median: the seventh largest of the
// 17, not their median, so that a chord stab or a gated pad of a few
// tenths of a second counts as held, while a hit, whose broadband burst
// and tail last a few frames, still strikes.
constexpr int kHeld = 7;
// A note or a drum's tonal body that starts at an onset is struck there,
// though it goes on long enough to count as held: a bin whose power has
// risen by more than this (1 dB) over the frame kRiseHops before (a frame
// and a half earlier, wholly before the frame but for a quarter), where an
// onset lies between the two, goes to the percussive part.  Laid by the
// vocoder, whose phases follow each partial's own continuation, the attack
// of such a note plays wherever its frames' phases put it, up to a
// partial's period or a frame from its place; laid with the percussive
// part, it plays where the onset does.  What was held before the onset
// and goes on under it does not rise and stays held, so it keeps its
// pitch.
constexpr float kRise = 1.26f;
constexpr long kRiseHops = 6;
static_assert(kRiseHops <= kReach, "the frame risen from must still be in the ring");
// The squared periodic Hann window summed over frames a quarter frame
// apart: 3/2 at every sample.
constexpr float kSquaredWindowSum = 1.5f;

// above[k] += 1 for every k < n where frame[k] > struck[k].  The rows are
// distinct, which lets the compiler lay the loop on vector registers.
void count_above(const float* __restrict frame, const float* __restrict struck, int* __restrict above, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) above[k] += frame[k] > struck[k] ? 1 : 0;
}

long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::size_t slot(long j, std::size_t n) {
  const long m = j % static_cast<long>(n);
  return static_cast<std::size_t>(m < 0 ? m + static_cast<long>(n) : m);
}

class Splitter {
 public:
  Splitter(std::span<const std::span<const float>> channels, std::size_t len, std::uint32_t sample_rate)
      : channels_(channels),
        len_(static_cast<long>(len)),
        frame_(std::max(kLeastFrame, std::bit_ceil(static_cast<std::size_t>(std::lround(kFrameSecs * sample_rate))))),
        hop_(frame_ / kHopsPerFrame),
        bins_(frame_ / 2 + 1),
        window_(frame_),
        forward_(frame_, platform::FftDirection::Forward),
        inverse_(frame_, platform::FftDirection::Inverse),
        spectra_(static_cast<std::size_t>(kReach + 1) * channels.size(), std::vector<std::complex<float>>(bins_)),
        magnitudes_(kSpan, std::vector<float>(bins_)),
        struck_(bins_),
        above_(bins_) {
    for (std::size_t k = 0; k < frame_; ++k) {
      window_[k] = static_cast<float>(
          0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(frame_))));
    }
  }

  // Lays the harmonic part of input [from, to) into out.harmonic.
  void split(std::size_t from, std::size_t to, std::span<const std::size_t> onsets, SplitParts& out) {
    onsets_ = onsets;
    const long lo = static_cast<long>(from), hi = static_cast<long>(to);
    const long hop = static_cast<long>(hop_), frame = static_cast<long>(frame_);
    // The frames that reach [lo, hi), and the medians' reach around them.
    const long first = floor_div(lo - frame, hop) + 1, last = floor_div(hi - 1, hop);
    for (long j = first - kReach; j <= last + kReach; ++j) {
      analyse(j);
      // The ring now holds the frames within kReach of j − kReach.
      if (j - kReach >= first) lay_harmonic(j - kReach, lo, hi, out.harmonic);
    }
  }

 private:
  // The spectra of frame j of every channel and the power of their mean
  // (the medians of powers are the squares of the medians of magnitudes).
  void analyse(long j) {
    const long start = j * static_cast<long>(hop_);
    const std::span<float> reals = forward_.reals();
    std::vector<float>& mags = magnitudes_[slot(j, kSpan)];
    const float per_channel = 1.0f / static_cast<float>(channels_.size());
    // The frame's samples within the input; zeros before and after it.
    const long frame = static_cast<long>(frame_);
    const long m_from = std::clamp(-start, 0L, frame), m_to = std::clamp(len_ - start, m_from, frame);
    std::fill(reals.begin(), reals.begin() + m_from, 0.0f);
    std::fill(reals.begin() + m_to, reals.end(), 0.0f);
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      const std::span<const float> x = channels_[c];
      for (long m = m_from; m < m_to; ++m) {
        reals[static_cast<std::size_t>(m)] =
            window_[static_cast<std::size_t>(m)] * x[static_cast<std::size_t>(start + m)];
      }
      forward_.execute();
      std::vector<std::complex<float>>& spectrum = spectra_[slot(j, kReach + 1) * channels_.size() + c];
      std::copy(forward_.spectrum().begin(), forward_.spectrum().end(), spectrum.begin());
    }
    const std::size_t base = slot(j, kReach + 1) * channels_.size();
    for (std::size_t k = 0; k < bins_; ++k) {
      std::complex<float> sum;
      for (std::size_t c = 0; c < channels_.size(); ++c) sum += spectra_[base + c][k];
      mags[k] = std::norm(sum * per_channel);
    }
  }

  // Whether an onset lies between the start of frame j − kRiseHops and the
  // end of frame j, and that earlier frame lies within the input (the very
  // start of a song rises from the silence before it, which is no attack).
  bool starts_at_onset(long j) const {
    const long from = (j - kRiseHops) * static_cast<long>(hop_);
    if (from < 0) return false;
    const auto it = std::lower_bound(onsets_.begin(), onsets_.end(), static_cast<std::size_t>(from));
    return it != onsets_.end() && static_cast<long>(*it) < j * static_cast<long>(hop_) + static_cast<long>(frame_);
  }

  // The harmonic frame j, masked and windowed, added to [lo, hi) of out.  A
  // bin is harmonic where at least kHeld of its kSpan frames are above the
  // median of the kSpan bins around it in frame j, unless it starts at an
  // onset: an onset lies under frame j or the kRiseHops before it and the
  // bin's power rose by more than kRise since frame j − kRiseHops.
  void lay_harmonic(long j, long lo, long hi, std::vector<std::vector<float>>& out) {
    median_.across(magnitudes_[slot(j, kSpan)], struck_);
    std::fill(above_.begin(), above_.end(), 0);
    for (const std::vector<float>& frame : magnitudes_) count_above(frame.data(), struck_.data(), above_.data(), bins_);
    const long start = j * static_cast<long>(hop_);
    if (starts_at_onset(j)) {
      const std::vector<float>& now = magnitudes_[slot(j, kSpan)];
      const std::vector<float>& before = magnitudes_[slot(j - kRiseHops, kSpan)];
      for (std::size_t k = 0; k < bins_; ++k) {
        if (now[k] > kRise * before[k]) above_[k] = 0;
      }
    }
    const float scale = 1.0f / (kSquaredWindowSum * static_cast<float>(frame_));
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      const std::vector<std::complex<float>>& spectrum = spectra_[slot(j, kReach + 1) * channels_.size() + c];
      const std::span<std::complex<float>> bins = inverse_.spectrum();
      for (std::size_t k = 0; k < bins_; ++k) {
        bins[k] = above_[k] >= kHeld ? spectrum[k] : std::complex<float>();
      }
      inverse_.execute();
      const std::span<const float> reals = inverse_.reals();
      const long m_from = std::max(0L, lo - start), m_to = std::min(static_cast<long>(frame_), hi - start);
      for (long m = m_from; m < m_to; ++m) {
        out[c][static_cast<std::size_t>(start + m - lo)] +=
            scale * window_[static_cast<std::size_t>(m)] * reals[static_cast<std::size_t>(m)];
      }
    }
  }

  std::span<const std::span<const float>> channels_;
  long len_;
  std::size_t frame_, hop_, bins_;
  std::vector<float> window_;
  platform::RealFft<float> forward_, inverse_;
  std::vector<std::vector<std::complex<float>>> spectra_;  // ring of kReach + 1 frames, every channel
  std::vector<std::vector<float>> magnitudes_;             // powers, a ring of kSpan frames
  std::vector<float> struck_;
  Median17 median_;
  std::vector<int> above_;
  std::span<const std::size_t> onsets_;  // input samples, in order
};

}  // namespace

SplitParts split_harmonic(std::span<const std::span<const float>> channels, std::uint32_t sample_rate, std::size_t from,
                          std::size_t to, std::span<const std::size_t> onsets) {
  std::size_t len = channels.empty() ? 0 : channels.front().size();
  for (std::span<const float> x : channels) len = std::min(len, x.size());
  to = std::min(to, len);
  from = std::min(from, to);
  SplitParts parts{from, {}, {}};
  for (std::size_t c = 0; c < channels.size(); ++c) parts.harmonic.push_back(mixing::sample_buffer(to - from));
  if (from == to || sample_rate == 0) return parts;
  Splitter(channels, len, sample_rate).split(from, to, onsets, parts);
  return parts;
}

SplitParts split_harmonic_percussive(std::span<const std::span<const float>> channels, std::uint32_t sample_rate,
                                     std::size_t from, std::size_t to, std::span<const std::size_t> onsets) {
  SplitParts parts = split_harmonic(channels, sample_rate, from, to, onsets);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::vector<float>& harmonic = parts.harmonic[c];
    std::vector<float>& percussive = parts.percussive.emplace_back(mixing::sample_buffer(harmonic.size()));
    for (std::size_t i = 0; i < harmonic.size(); ++i) percussive[i] = channels[c][parts.from + i] - harmonic[i];
  }
  return parts;
}

}  // namespace engine::time_stretch
