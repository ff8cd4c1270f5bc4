/*
 * Turns the engine's lyric results into page and library records: a candidate kind becomes its
 * text, while vocal spans and transcribed words are copied one for one, in order.
 */
#include "desktop/commands/lyric_records.h"

#include <array>

namespace desktop::commands {

std::string_view candidate_kind_text(engine::word_labeler::CandidateKind kind) {
  static constexpr std::array<std::string_view, 4> kTexts = {"raw", "onset", "zerocross", "shifted_early"};
  const auto n = static_cast<std::size_t>(kind);
  // The bounds check keeps an unknown kind from reading past the table: 4 would give
  // "shifted_early".
  return n < kTexts.size() ? kTexts[n] : kTexts.back();
}

std::vector<VocalSegment> vocal_segments(const std::vector<engine::vocals::VocalSpan>& spans) {
  std::vector<VocalSegment> out;
  out.reserve(spans.size());
  for (const auto& s : spans) out.push_back({s.start, s.end, s.energy});
  return out;
}

std::vector<TimestampedWordData> library_words(const std::vector<engine::TimestampedWord>& words) {
  std::vector<TimestampedWordData> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back({w.word, w.start, w.end, w.probability});
  return out;
}

}  // namespace desktop::commands
