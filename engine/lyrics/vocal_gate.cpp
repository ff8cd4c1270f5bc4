#include "engine/lyrics/vocal_gate.h"

#include <algorithm>
#include <cmath>

#include "engine/lyrics/vocals.h"

namespace engine::vocals {
namespace {

// Two words' searches find one attack up to a 10 ms hop apart: their
// frames lie on grids that start at different samples.
constexpr double kSameOnsetSecs = 0.01;

}  // namespace

LyricResult keep_sung_words(std::vector<TimestampedWord> words, std::span<const float> mono,
                            std::uint32_t sample_rate) {
  LyricResult result;
  if (words.empty()) return result;

  const std::vector<VocalSpan> spans = detect_vocal_segments(mono, sample_rate);
  double vocal_secs = 0.0;
  for (const VocalSpan& s : spans) vocal_secs += s.end - s.start;
  const double duration = sample_rate > 0 ? static_cast<double>(mono.size()) / sample_rate : 0.0;
  const bool nearly_voiceless = !(duration > 0.0 && vocal_secs / duration > kVoicelessShare);
  double probability_sum = 0.0;
  for (const TimestampedWord& w : words) probability_sum += w.probability;
  if (nearly_voiceless && probability_sum / static_cast<double>(words.size()) <= kVoicelessMeanProbability) {
    return result;
  }

  // The starts of the words kept so far: an onset one of them holds is not
  // given to another, which would merge the two words into one.
  std::vector<double> taken;
  const auto is_taken = [&](double onset) {
    return std::any_of(taken.begin(), taken.end(), [&](double t) { return std::fabs(onset - t) < kSameOnsetSecs; });
  };
  for (TimestampedWord& w : words) {
    const bool sung = std::any_of(spans.begin(), spans.end(),
                                  [&](const VocalSpan& s) { return s.start <= w.start && w.start <= s.end; });
    if (!sung) continue;
    if (const auto onset = snap_to_acoustic_onset(mono, sample_rate, w.start);
        onset && *onset < w.end && !is_taken(*onset)) {
      w.start = *onset;
    }
    taken.push_back(w.start);
    result.words.push_back(std::move(w));
  }
  result.has_vocals = !result.words.empty();
  return result;
}

}  // namespace engine::vocals
