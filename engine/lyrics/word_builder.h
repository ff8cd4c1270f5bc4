// Speech-model tokens into words.  A token that begins with white space
// starts a word; one that does not continues the word before it (" don"
// then "'t" make "don't", "hello" then "," make "hello,").  Special tokens
// ("<|endoftext|>", "[_BEG_]") and tokens the model is unsure of are left
// out.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/lyrics/lyrics.h"

namespace engine::vocals {

// Tokens whose probability is below this are left out.
inline constexpr double kMinTokenProbability = 0.12;

// One decoded token as the speech model reports it.
struct Token {
  std::string_view text;  // the token's text, raw bytes
  double probability = 0.0;
  std::int64_t t0 = 0;  // start, hundredths of a second
  std::int64_t t1 = 0;  // end, hundredths of a second
};

// Adds token to words, in this order of rules:
//  - text that is not valid UTF-8 is skipped;
//  - the token continues the last word when its text does not begin with
//    Unicode white space (an empty text does not continue);
//  - its text trimmed of white space is skipped when empty, when it begins
//    with "<" or "[", or when probability < kMinTokenProbability;
//  - a continuing token appends its trimmed text to the last word's text,
//    renormalises its word, extends its end to t1 when later and sets its
//    probability to (old + probability) / 2; with no last word it is
//    skipped;
//  - any other token starts a word (start t0, end t1, in seconds) unless its
//    normalised form is empty (punctuation only), which is skipped; a lone
//    apostrophe is kept, since normalisation keeps it.
void add_token(std::vector<TimestampedWord>& words, const Token& token);

}  // namespace engine::vocals
