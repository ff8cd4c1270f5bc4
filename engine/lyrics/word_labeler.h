// Word candidates: for one transcribed word, a few other start times worth
// listening to (its acoustic onset, the nearest clean cut, a little
// earlier), and the short clip around any time that lets the user hear
// each, so that a wrong word timing can be corrected by ear.
//
// Thread rules: pure; runs on the caller's thread; nothing can fail.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace engine::word_labeler {

// Where a proposed start time comes from.  The codes are stable.
enum class CandidateKind : std::uint8_t {
  Raw = 0,           // the word's start time itself
  Onset = 1,         // the acoustic onset near it
  ZeroCross = 2,     // the clean cut within 25 ms of it
  ShiftedEarly = 3,  // 80 ms earlier, not before 0
};

struct WordCandidate {
  double time = 0.0;  // seconds
  CandidateKind kind = CandidateKind::Raw;
};

// A clip of mono samples and its rate (Hz), owned by the caller.
struct Clip {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

// The candidate start times of a word starting at t seconds in mono samples
// at sample_rate: 1 to 4 entries in the order raw, onset, zerocross,
// shifted_early, each kind at most once and always beginning with raw.  A
// candidate is left out when its sample position lies within 8 ms of the
// word's (or, for zerocross and shifted_early, of any candidate before it).
std::vector<WordCandidate> candidates_for_word(std::span<const float> mono, std::uint32_t sample_rate, double t);

// The clip from pre seconds before t to post seconds after it (negative
// lengths count as 0), cut short at the end of the song, with both edges
// moved to the best cut within 5 ms; at least one sample unless empty.
// Empty for no samples, or when pre and post leave nothing (both 0, or t
// past the end).  The rate is passed through unchanged.
Clip snippet_around(std::span<const float> mono, std::uint32_t sample_rate, double t, double pre, double post);

}  // namespace engine::word_labeler
