#include "engine/lyrics/word_builder.h"

#include <algorithm>
#include <string>

#include "platform/unicode.h"

namespace engine::vocals {
namespace {

constexpr double kHundredths = 100.0;

bool begins_with_white_space(std::string_view text) {
  const std::u32string first = platform::unicode::decode_utf8(text.substr(0, std::min<std::size_t>(text.size(), 4)));
  return !first.empty() && platform::unicode::is_white_space(first.front());
}

}  // namespace

void add_token(std::vector<TimestampedWord>& words, const Token& token) {
  if (!platform::unicode::is_valid_utf8(token.text)) return;
  const bool continues = !token.text.empty() && !begins_with_white_space(token.text);
  const std::string_view trimmed = platform::unicode::trim_white_space(token.text);
  if (trimmed.empty() || trimmed.front() == '<' || trimmed.front() == '[') return;
  if (token.probability < kMinTokenProbability) return;

  const double start = static_cast<double>(token.t0) / kHundredths;
  const double end = static_cast<double>(token.t1) / kHundredths;
  if (continues) {
    if (words.empty()) return;
    TimestampedWord& last = words.back();
    last.text += trimmed;
    last.word = normalize_word(last.text);
    last.end = std::max(last.end, end);
    last.probability = (last.probability + token.probability) * 0.5;
    return;
  }
  // An apostrophe survives normalisation, so a lone " '" starts a word: the
  // model splits " 'cause" and " 'n'" that way, and skipping it would glue
  // the letters that follow onto the word before.
  std::string word = normalize_word(trimmed);
  if (word.empty()) return;
  words.push_back(TimestampedWord{std::move(word), std::string(trimmed), start, end, token.probability});
}

}  // namespace engine::vocals
