// Landmark fingerprint: the strongest spectral peak in each of six frequency
// bands of every 4096-point Hann frame (hop 2048), each peak paired with the
// peaks of the next five frames, every pair packed with its frame distance
// into one 64-bit hash.  Two recordings of the same music share many hashes
// even when their start, level or encoding differ.
//
// Thread rules: every function here is pure and runs on the caller's thread;
// fingerprint() makes its own FFT plan (construction takes the FFT planner
// lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace engine::fingerprint {

// Frame length and hop in samples, at every sample rate.
inline constexpr std::size_t kFrameSize = 4096;
inline constexpr std::size_t kHop = 2048;
// Frames ahead of an anchor peak that its targets may lie in (1 … 5).
inline constexpr std::size_t kMaxDistance = 5;
// Similarity at or above which two fingerprints are the same recording.
inline constexpr double kSameTrackSimilarity = 0.7;

// A song's landmark hashes.  A plain copyable value.
struct AudioFingerprint {
  // In generation order, duplicates kept.  Each is
  // ⌊anchor bin ÷ 4⌋ × 2^20 + (⌊target bin ÷ 4⌋ mod 2^12) × 2^8 + distance,
  // with bins of the 4096-point transform and distance 1 … 5 frames.
  std::vector<std::uint64_t> hashes;
  double duration_secs = 0.0;  // sample count ÷ sample rate; 0 for a zero rate
};

// The fingerprint of mono samples at sample_rate (Hz).  Never fails: fewer
// than kFrameSize samples (or a single frame) give no hashes, with
// duration_secs still set.
AudioFingerprint fingerprint(std::span<const float> mono, std::uint32_t sample_rate);

// How many times each distinct hash occurs in hashes.
std::unordered_map<std::uint64_t, std::uint32_t> hash_multiset(std::span<const std::uint64_t> hashes);

// The share of hashes the two fingerprints have in common, 0 … 1: the sum
// over shared hashes of the smaller of the two counts, divided by the
// shorter hash list's length (duplicates counted), capped at 1.  0.0 when
// either has no hashes.  Symmetric.
double similarity(const AudioFingerprint& a, const AudioFingerprint& b);

// Whether a and b are the same recording: similarity(a, b) ≥ 0.7.
bool is_same_track(const AudioFingerprint& a, const AudioFingerprint& b);

// Whether a similarity already measured (0 … 1) marks the same recording:
// ≥ 0.7.  For a caller that needs both figures, which then compares once.
bool is_same_track(double similarity);

}  // namespace engine::fingerprint
