#include "engine/lyrics/rhyme.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::rhyme {
namespace {

TEST(RimeKey, KnownWords) {
  struct Case {
    std::string word, key;
  };
  const Case cases[] = {
      // Table rows.
      {"Night", "AY"},
      {"rain", "EY"},
      {"away", "EY"},
      {"dream", "IY"},
      {"go", "OW"},
      {"heart", "AR"},
      {"you", "AW"},
      {"flu", "UH"},
      {"my", "AY"},
      {"sky", "AY"},  // y as the first vowel
      {"nation", "EY"},
      {"motion", "SHUN"},  // "ation" comes before "tion"
      {"careless", "LES"},
      {"darkness", "NES"},
      {"famous", "IUS"},
      // Rows shadowed by an earlier, shorter ending.
      {"weight", "AY"},
      {"zoo", "OW"},
      {"city", "AY"},
      // Fallback: last four characters of the tail.
      {"less", "ess"},
      {"Don't", "ont"},
      {"strength", "ngth"},
      {"rhythm", "ythm"},
      {"hmm", "hmm"},
      {"love", "ove"},
      {"time", "ime"},
      {"fire", "ire"},
      // Letters of any script are kept and counted as characters.
      {"Café", "afé"},
      {"CAFÉ", "afé"},
      {"ÉTÉ", "été"},
      {"ДЖАЗ", "джаз"},
      {"Straße", "aße"},
      // Digits, apostrophes, hyphens and blanks are dropped.
      {"ni9ght", "AY"},
      {"s-k-y", "AY"},
      {"'round", "AW"},
      {" go ", "OW"},
      {"rock-n-roll", "roll"},
      // Nothing alphabetic left.
      {"", ""},
      {"123", ""},
      {"!!!", ""},
      {"'-'", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rime_key(c.word), c.key) << c.word;
}

TEST(RimeKey, InvalidBytesAreNotLetters) {
  EXPECT_EQ(rime_key("ni\xFFght"), "AY");
  EXPECT_EQ(rime_key("\xC3"), "");
}

}  // namespace
}  // namespace engine::rhyme
