/*
 * Proposes alternative start times for a word and cuts the audio around a given time. Candidates
 * are compared as sample positions but returned in seconds; each accepted position joins a list
 * that later ones are checked against, so the order of the steps decides which of two close
 * candidates survives. Snippets use the same conversion, which clamps negative seconds to 0.
 */
#include "engine/lyrics/word_labeler.h"

#include <algorithm>
#include <limits>

#include "engine/analysis/clip_extractor.h"
#include "engine/lyrics/vocals.h"
#include "platform/sample_time.h"

namespace engine::word_labeler {
namespace {

// Two times closer than this sound the same.
constexpr double kMinSeparationSecs = 0.008;
constexpr double kZeroCrossRadiusSecs = 0.025;
constexpr double kEarlyShiftSecs = 0.08;
constexpr double kSnippetEdgeRadiusSecs = 0.005;

std::size_t position(double secs, std::uint32_t rate) { return platform::time_to_sample(std::max(secs, 0.0), rate); }

std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Tests the room left before adding, since a wrapped sum would put the snippet's end before its
// start.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
}

}  // namespace

std::vector<WordCandidate> candidates_for_word(std::span<const float> mono, std::uint32_t rate, double t) {
  const std::size_t separation = platform::time_to_sample(kMinSeparationSecs, rate);
  const std::size_t c = position(t, rate);
  std::vector<WordCandidate> out{{t, CandidateKind::Raw}};
  std::vector<std::size_t> positions{c};
  // Holds positions by reference, so each call also sees the candidates accepted since the last
  // one.
  const auto apart_from_all = [&](std::size_t p) {
    return std::all_of(positions.begin(), positions.end(), [&](std::size_t q) { return distance(p, q) >= separation; });
  };

  if (const auto onset = vocals::snap_to_acoustic_onset(mono, rate, t)) {
    const std::size_t p = position(*onset, rate);
    if (distance(p, c) >= separation) {
      out.push_back({*onset, CandidateKind::Onset});
      positions.push_back(p);
    }
  }

  const std::size_t radius = platform::time_to_sample(kZeroCrossRadiusSecs, rate);
  if (radius > 0 && c < mono.size()) {
    const std::size_t z = clip_extractor::find_zero_crossing_mono(mono, c, radius);
    if (apart_from_all(z)) {
      out.push_back({static_cast<double>(z) / static_cast<double>(rate), CandidateKind::ZeroCross});
      positions.push_back(z);
    }
  }

  // The clamp can bring this close to the raw time: t = 0.05 gives 0, 50 ms away and far enough
  // from it, while t = 0.005 gives 0, only 5 ms away, and is dropped.
  const double early = std::max(t - kEarlyShiftSecs, 0.0);
  if (apart_from_all(position(early, rate))) out.push_back({early, CandidateKind::ShiftedEarly});
  return out;
}

Clip snippet_around(std::span<const float> mono, std::uint32_t rate, double t, double pre, double post) {
  Clip clip{{}, rate};
  if (mono.empty()) return clip;
  const std::size_t c = position(t, rate);
  const std::size_t lead = position(pre, rate);
  const std::size_t tail = position(post, rate);
  const std::size_t start = c > lead ? c - lead : 0;
  const std::size_t end_limit = std::min(mono.size(), saturating_add(c, tail));
  // Past this check end_limit is at least 1, so end_limit - 1 below cannot wrap.
  if (start >= end_limit) return clip;

  const std::size_t radius = platform::time_to_sample(kSnippetEdgeRadiusSecs, rate);
  const std::size_t a = clip_extractor::find_zero_crossing_mono(mono, start, radius);
  const std::size_t b = clip_extractor::find_zero_crossing_mono(mono, end_limit - 1, radius);
  // The end is exclusive. When both edges settle on the same crossing, or b lands before a, a + 1
  // still leaves one sample.
  const std::size_t end = std::max(std::min(b, mono.size()), a + 1);
  clip.samples.assign(mono.begin() + static_cast<std::ptrdiff_t>(a), mono.begin() + static_cast<std::ptrdiff_t>(end));
  return clip;
}

}  // namespace engine::word_labeler
