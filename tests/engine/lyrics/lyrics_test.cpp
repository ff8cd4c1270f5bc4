// The normal form of transcribed words.
#include "engine/lyrics/lyrics.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

TEST(NormalizeWord, KeepsLettersDigitsAndApostrophesLowerCased) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello,", "hello"},
      {"don't", "don't"},
      {"DON\u2019T", "dont"},               // a typographic apostrophe is not kept
      {"\u00C9COLE!", "\u00E9cole"},        // É → é
      {"\u0130stanbul", "i\u0307stanbul"},  // İ lower-cases to i and a combining dot
      {"Stra\u00DFe", "stra\u00DFe"},
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C3"},  // one code point at a time: no final sigma
      {"42nd", "42nd"},
      {"\u2014", ""},
      {"...?!", ""},
      {"ab\xFF"
       "cd",
       "abcd"},  // an ill-formed byte is dropped
      {"  spaced  out ", "spacedout"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_word(text), expected) << text;
}

}  // namespace
}  // namespace engine
