#include "engine/lyrics/vocals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "platform/fft.h"
#include "platform/sample_time.h"

namespace engine::vocals {
namespace {

// Vocal segments.
constexpr double kFrameSecs = 0.25;
constexpr double kBandLowHz = 300.0;
constexpr double kBandHighHz = 3400.0;
constexpr double kSilentEnergy = 1e-10;
constexpr double kVocalShareOfMax = 0.05;
// A frame also needs a sung-band level of its own: the share ignores the
// level, and against the song's largest share a faint hiss, a hum's leakage
// or dither passes as easily as a voice.
// The song's loud frames are its loudest tenth (at least one frame); a
// frame more than 25 dB below their mean level is a pause, a reverb tail,
// the noise floor or what a separated vocal stem keeps of the instruments.
constexpr double kLoudFrameShare = 0.1;
constexpr double kBelowLoudFrames = 0.00316;  // -25 dB, as a ratio of mean squares
// Below -50 dBFS (RMS in the band) nothing counts as sung, however quiet
// the rest of the song is: a recording's noise sits there.
constexpr double kBandFloor = 1e-5;
// Below 1.5 frames between spans: adjacent frames and one-frame gaps merge.
constexpr double kMergeGapSecs = 0.375;

// Acoustic onset.
constexpr double kHopSecs = 0.01;
constexpr double kLookBehindSecs = 0.05;
constexpr double kLookAheadSecs = 0.45;
constexpr std::size_t kMinFrames = 4;
// The last frames are never the quietest: a quiet tail is no onset.
constexpr std::size_t kTailFramesSkipped = 3;
constexpr float kSilentRms = 1e-4f;
constexpr float kShareOfPeak = 0.35f;
constexpr float kRiseOverQuietest = 2.5f;
constexpr float kQuietestFloor = 1e-6f;

// What the gate knows of one 250 ms frame.
struct BandFrame {
  double share = 0.0;  // band energy over total energy, at most 1
  double level = 0.0;  // mean square of the samples' part in the band (a full-scale sine: 0.5)
};

std::vector<BandFrame> band_frames(std::span<const float> mono, std::uint32_t rate, std::size_t frame_len) {
  const std::size_t n = std::bit_ceil(frame_len);
  const std::size_t frames = mono.size() / frame_len;
  std::vector<BandFrame> out(frames);
  if (n < 2) return out;

  const double bin_hz = static_cast<double>(rate) / static_cast<double>(n);
  const auto band_lo = static_cast<std::size_t>(std::ceil(kBandLowHz / bin_hz));
  const std::size_t band_hi = std::min(n / 2, static_cast<std::size_t>(std::floor(kBandHighHz / bin_hz)));

  std::vector<double> window(frame_len);
  double window_energy = 0.0;
  for (std::size_t i = 0; i < frame_len; ++i) {
    window[i] =
        0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frame_len)));
    window_energy += window[i] * window[i];
  }
  // Parseval over the half spectrum: band energy back to the band's mean
  // square in the samples, the window's loss undone.
  const double band_to_level = 2.0 / (static_cast<double>(n) * window_energy);
  platform::RealFft<double> fft(n, platform::FftDirection::Forward);
  const auto reals = fft.reals();
  const auto bins = fft.spectrum();
  for (std::size_t k = 0; k < frames; ++k) {
    const float* frame = mono.data() + k * frame_len;
    for (std::size_t i = 0; i < frame_len; ++i) reals[i] = static_cast<double>(frame[i]) * window[i];
    std::fill(reals.begin() + static_cast<std::ptrdiff_t>(frame_len), reals.end(), 0.0);
    fft.execute();
    double band = 0.0;
    double total = 0.0;
    for (std::size_t b = 0; b < n / 2; ++b) total += std::norm(bins[b]);
    for (std::size_t b = band_lo; b <= band_hi; ++b) band += std::norm(bins[b]);
    out[k].share = total > kSilentEnergy ? std::min(band / total, 1.0) : 0.0;
    out[k].level = band * band_to_level;
  }
  return out;
}

// The mean band level of the loudest tenth of the frames (at least one).
double loud_frames_level(const std::vector<BandFrame>& frames) {
  std::vector<double> levels;
  levels.reserve(frames.size());
  for (const BandFrame& f : frames) levels.push_back(f.level);
  const std::size_t loud =
      std::max<std::size_t>(1, static_cast<std::size_t>(kLoudFrameShare * static_cast<double>(levels.size())));
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(loud - 1), levels.end(),
                   std::greater<>());
  double sum = 0.0;
  for (std::size_t i = 0; i < loud; ++i) sum += levels[i];
  return sum / static_cast<double>(loud);
}

}  // namespace

std::vector<VocalSpan> detect_vocal_segments(std::span<const float> mono, std::uint32_t sample_rate) {
  if (mono.empty() || sample_rate == 0) return {};
  const std::size_t frame_len = platform::time_to_sample(kFrameSecs, sample_rate);
  if (frame_len == 0) return {};

  const std::vector<BandFrame> frames = band_frames(mono, sample_rate, frame_len);
  double max_share = 0.0;
  for (const BandFrame& f : frames) max_share = std::max(max_share, f.share);
  if (max_share <= kSilentEnergy) return {};
  const double level_needed = std::max(kBandFloor, kBelowLoudFrames * loud_frames_level(frames));

  std::vector<VocalSpan> spans;
  std::optional<VocalSpan> current;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const double relative = frames[k].share / max_share;
    if (!(relative > kVocalShareOfMax) || frames[k].level < level_needed) continue;
    const VocalSpan next{static_cast<double>(k) * kFrameSecs, static_cast<double>(k) * kFrameSecs + kFrameSecs,
                         relative};
    if (current && std::fabs(next.start - current->end) < kMergeGapSecs) {
      current->end = next.end;
      current->energy = std::max(current->energy, next.energy);
    } else {
      if (current) spans.push_back(*current);
      current = next;
    }
  }
  if (current) spans.push_back(*current);
  return spans;
}

std::optional<double> snap_to_acoustic_onset(std::span<const float> mono, std::uint32_t sample_rate, double t) {
  if (mono.empty() || sample_rate == 0) return std::nullopt;
  const std::size_t hop = platform::time_to_sample(kHopSecs, sample_rate);
  const std::size_t frame_len = 2 * hop;
  if (frame_len == 0) return std::nullopt;

  const std::size_t window_start = platform::time_to_sample(std::max(t - kLookBehindSecs, 0.0), sample_rate);
  const std::size_t window_end = std::min(mono.size(), platform::time_to_sample(t + kLookAheadSecs, sample_rate));
  if (window_start >= window_end || window_end - window_start <= frame_len) return std::nullopt;

  std::vector<float> rms;
  std::vector<std::size_t> starts;
  for (std::size_t f = window_start; f + frame_len <= window_end; f += hop) {
    float sum = 0.0f;
    for (std::size_t i = f; i < f + frame_len; ++i) sum += mono[i] * mono[i];
    rms.push_back(std::sqrt(sum / static_cast<float>(frame_len)));
    starts.push_back(f);
  }
  if (rms.size() < kMinFrames) return std::nullopt;
  const float peak = *std::max_element(rms.begin(), rms.end());
  if (peak < kSilentRms) return std::nullopt;

  const auto quietest = std::min_element(rms.begin(), rms.end() - kTailFramesSkipped);
  const float threshold = std::max(kShareOfPeak * peak, kRiseOverQuietest * std::max(*quietest, kQuietestFloor));
  for (auto it = quietest; it != rms.end(); ++it) {
    if (*it >= threshold) {
      return static_cast<double>(starts[static_cast<std::size_t>(it - rms.begin())]) / static_cast<double>(sample_rate);
    }
  }
  return std::nullopt;
}

}  // namespace engine::vocals
