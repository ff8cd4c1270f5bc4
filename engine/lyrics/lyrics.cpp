/*
 * Filters a word as UTF-32 code points and encodes what is left back to UTF-8.
 */
#include "engine/lyrics/lyrics.h"

#include "platform/unicode.h"

namespace engine {

std::string normalize_word(std::string_view text) {
  std::u32string kept;
  for (char32_t c : platform::unicode::decode_utf8(text)) {
    // The filter tests the original character, before lower-casing.
    if (c == U'\'' || platform::unicode::is_letter_or_digit(c)) kept += platform::unicode::to_lower(c);
  }
  return platform::unicode::encode_utf8(kept);
}

}  // namespace engine
