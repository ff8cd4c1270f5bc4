// Landmark hashing.  Frames of kFrameSize samples every kHop are windowed
// (symmetric Hann) and transformed; the strongest bin of each of kBands
// bands that reaches kPeakThreshold of the frame's largest magnitude is a
// peak, quantised by kBinQuantum, and each peak is paired with every peak of
// the next kMaxDistance frames.
#include "engine/analysis/fingerprint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "platform/spectral.h"

namespace engine::fingerprint {
namespace {

constexpr std::size_t kBins = kFrameSize / 2 + 1;  // 2049
constexpr std::size_t kBands = 6;
// First bin of each band and one past the last; the last band takes the
// remainder of the 2049 bins (344 of them).
constexpr std::array<std::size_t, kBands + 1> kBandEdges = {0, 341, 682, 1023, 1364, 1705, kBins};
// A band's peak must reach this share of the frame's largest magnitude.
constexpr float kPeakThreshold = 0.01f;
// Bins are quantised by this factor before packing.
constexpr std::size_t kBinQuantum = 4;

constexpr unsigned kAnchorShift = 20;
constexpr unsigned kTargetShift = 8;
constexpr std::uint64_t kTargetMask = 0xFFF;

// The peaks of one frame, as quantised bins in band order.
struct FramePeaks {
  std::array<std::uint16_t, kBands> bins{};
  std::uint8_t count = 0;
};

// The squared magnitude in double: exact for f32 parts but for one rounding.
double squared(std::complex<float> z) {
  const double re = z.real();
  const double im = z.imag();
  return re * re + im * im;
}

FramePeaks pick_peaks(std::span<const std::complex<float>> spectrum) {
  // The strongest bin of each band by its magnitude hypot(re, im) in f32,
  // the lowest bin winning ties.  The magnitude is computed as glibc's
  // hypotf does, √(re² + im²) in double rounded once to f32; it is monotone
  // in the squared magnitude, so a bin whose square does not exceed the
  // best square so far cannot beat the best magnitude and needs no root.
  // Starting below every value makes a silent band's peak its first bin; a
  // NaN never wins and never passes the threshold.
  std::array<float, kBands> best_value;
  std::array<std::size_t, kBands> best_bin;
  float frame_max = 0.0f;
  for (std::size_t band = 0; band < kBands; ++band) {
    float value = -1.0f;
    double value_squared = -1.0;
    std::size_t bin = kBandEdges[band];
    for (std::size_t k = kBandEdges[band]; k < kBandEdges[band + 1]; ++k) {
      const double sq = squared(spectrum[k]);
      if (!(sq > value_squared)) continue;
      value_squared = sq;
      const float m = static_cast<float>(std::sqrt(sq));
      if (m > value) {
        value = m;
        bin = k;
      }
    }
    best_value[band] = value;
    best_bin[band] = bin;
    frame_max = std::max(frame_max, value);
  }
  const float threshold = kPeakThreshold * frame_max;
  FramePeaks peaks;
  for (std::size_t band = 0; band < kBands; ++band) {
    if (best_value[band] >= threshold) {
      peaks.bins[peaks.count++] = static_cast<std::uint16_t>(best_bin[band] / kBinQuantum);
    }
  }
  return peaks;
}

std::uint64_t pack(std::uint16_t anchor, std::uint16_t target, std::size_t distance) {
  return (static_cast<std::uint64_t>(anchor) << kAnchorShift) |
         ((static_cast<std::uint64_t>(target) & kTargetMask) << kTargetShift) | static_cast<std::uint64_t>(distance);
}

}  // namespace

AudioFingerprint fingerprint(std::span<const float> mono, std::uint32_t sample_rate) {
  AudioFingerprint result;
  if (sample_rate > 0) result.duration_secs = static_cast<double>(mono.size()) / sample_rate;
  if (mono.size() < kFrameSize) return result;

  const std::size_t frames = (mono.size() - kFrameSize) / kHop + 1;
  std::vector<FramePeaks> peaks(frames);
  platform::SpectralFrame frame(kFrameSize);
  for (std::size_t f = 0; f < frames; ++f) {
    peaks[f] = pick_peaks(frame.spectrum(mono.subspan(f * kHop, kFrameSize)));
  }

  // Count first so the hash list is allocated once at its final size.
  std::size_t total = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    std::size_t targets = 0;
    for (std::size_t d = 1; d <= kMaxDistance && f + d < frames; ++d) targets += peaks[f + d].count;
    total += peaks[f].count * targets;
  }
  result.hashes.reserve(total);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t a = 0; a < peaks[f].count; ++a) {
      for (std::size_t d = 1; d <= kMaxDistance && f + d < frames; ++d) {
        const FramePeaks& target = peaks[f + d];
        for (std::size_t t = 0; t < target.count; ++t) {
          result.hashes.push_back(pack(peaks[f].bins[a], target.bins[t], d));
        }
      }
    }
  }
  return result;
}

std::unordered_map<std::uint64_t, std::uint32_t> hash_multiset(std::span<const std::uint64_t> hashes) {
  std::unordered_map<std::uint64_t, std::uint32_t> counts;
  for (std::uint64_t h : hashes) ++counts[h];
  return counts;
}

double similarity(const AudioFingerprint& a, const AudioFingerprint& b) {
  if (a.hashes.empty() || b.hashes.empty()) return 0.0;
  const auto counts_a = hash_multiset(a.hashes);
  const auto counts_b = hash_multiset(b.hashes);
  std::uint64_t shared = 0;
  for (const auto& [hash, count_a] : counts_a) {
    const auto it = counts_b.find(hash);
    if (it != counts_b.end()) shared += std::min(count_a, it->second);
  }
  const double denominator = static_cast<double>(std::min(a.hashes.size(), b.hashes.size()));
  return std::min(static_cast<double>(shared) / denominator, 1.0);
}

bool is_same_track(const AudioFingerprint& a, const AudioFingerprint& b) { return is_same_track(similarity(a, b)); }

bool is_same_track(double similarity) { return similarity >= kSameTrackSimilarity; }

}  // namespace engine::fingerprint
