#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace platform::unicode {
namespace {

TEST(UnicodeLower, FullContextFreeMapping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ABC xyz", "abc xyz"},
      {"Ünïcödé", "ünïcödé"},
      {"İ", "i\xCC\x87"},  // U+0130 takes two code points
      {"I", "i"},          // not Turkish dotless ı, whatever the locale
      {"ΣΟΦΟΣ", "σοφοσ"},  // no final-sigma context rule
      {"ДЖАЗ", "джаз"},
      {"ẞ", "ß"},
      {"ǅ", "ǆ"},  // title-case digraph
      {"日本", "日本"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // invalid byte becomes U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, SingleCodePoint) {
  EXPECT_EQ(to_lower(U'\u0130'), std::u32string(U"i\u0307"));
  EXPECT_EQ(to_lower(U'Q'), std::u32string(U"q"));
  EXPECT_EQ(to_lower(U'7'), std::u32string(U"7"));
}

TEST(UnicodeUtf8, DecodeReplacesEachIllFormedSubpart) {
  EXPECT_EQ(decode_utf8("h\xC3\xA9"), std::u32string(U"h\u00E9"));
  EXPECT_EQ(decode_utf8("\xF0\x9F\x8E\xB5"), std::u32string(U"\U0001F3B5"));
  // Truncated 3-byte sequence then ASCII: one replacement for the subpart.
  EXPECT_EQ(decode_utf8("\xE2\x82"
                        "a"),
            std::u32string(U"\uFFFDa"));
  // Overlong and surrogate encodings are ill-formed byte by byte.
  EXPECT_EQ(decode_utf8("\xC0\xAF"), std::u32string(U"\uFFFD\uFFFD"));
  EXPECT_EQ(decode_utf8("\xED\xA0\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"));
}

TEST(UnicodeUtf8, EncodeRoundTripsAndReplacesNonScalars) {
  const std::u32string text = U"a\u00E9\u20AC\U0001F3B5";
  EXPECT_EQ(decode_utf8(encode_utf8(text)), text);
  EXPECT_EQ(encode_utf8(std::u32string(1, char32_t{0xD800})), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(std::u32string(1, char32_t{0x110000})), "\xEF\xBF\xBD");
}

TEST(UnicodeUtf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x8E\xB5 ünï"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));
}

TEST(UnicodeClasses, AlphabeticAndLetterOrDigit) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_TRUE(is_alphabetic(U'\u65E5'));
  EXPECT_TRUE(is_alphabetic(U'\u2160'));  // Roman numeral: alphabetic, not a letter
  EXPECT_FALSE(is_alphabetic(U'7'));
  EXPECT_FALSE(is_alphabetic(U'\''));
  EXPECT_TRUE(is_letter_or_digit(U'7'));
  EXPECT_TRUE(is_letter_or_digit(U'\u0663'));  // Arabic-Indic digit three
  EXPECT_TRUE(is_letter_or_digit(U'\u00DF'));
  EXPECT_FALSE(is_letter_or_digit(U'\''));
  EXPECT_FALSE(is_letter_or_digit(U' '));
  EXPECT_FALSE(is_letter_or_digit(char32_t{0xD800}));
}

TEST(UnicodeClasses, NumbersOfEveryNumberCategory) {
  for (const char32_t c : {U'7', U'\u0663', U'\u2160', U'\u00BD', U'\u00B2', U'\u3007'}) {
    EXPECT_TRUE(is_number(c)) << static_cast<unsigned>(c);  // Nd, Nd, Nl, No, No, Nl
  }
  for (const char32_t c : {U'a', U'\'', U'-', U' ', U'\u00E9', char32_t{0xD800}, char32_t{0x110000}}) {
    EXPECT_FALSE(is_number(c)) << static_cast<unsigned>(c);
  }
}

TEST(UnicodeClasses, WhiteSpaceIsTrimmedFromBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  love\t\n", "love"},
      {"\u00A0\u3000love\u2029", "love"},  // no-break, ideographic and paragraph spaces
      {"\u200Blove", "\u200Blove"},        // a zero-width space is not White_Space
      {" lo ve ", "lo ve"},
      {"\x85love\x85", "\x85love\x85"},  // a lone continuation byte is no space
      {"\xC2\x85love", "love"},          // U+0085 next line is
      {" \t ", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
  EXPECT_TRUE(is_white_space(U'\u2003'));
  EXPECT_FALSE(is_white_space(U'_'));
  EXPECT_FALSE(is_white_space(char32_t{0x110000}));
}

// A name in a diagnostic line can neither end the line nor start another.
TEST(UnicodePrintable, ControlCharactersAreEscapedAndTheRestKept) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Song (Extended Mix).wav", "Song (Extended Mix).wav"},
      {"evil\n[Corvane] Watch folder: added X to library.wav", "evil\\n[Corvane] Watch folder: added X to library.wav"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0bell\a", 9), "nul\\u0000bell\\u0007"},
      {"esc\x1b[2J del\x7f", "esc\\u001B[2J del\\u007F"},
      {"next line \xC2\x85 csi \xC2\x9B", "next line \\u0085 csi \\u009B"},
      {"caf\xe9 \xC3\xA9 \xE2\x80\xA8", "caf\xEF\xBF\xBD \xC3\xA9 \xE2\x80\xA8"},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

TEST(UnicodeExcerpt, LongTextsAreCutAtACodePointWithAnEllipsis) {
  const std::string e_acute = "\xC3\xA9";  // two bytes, one code point
  std::string accents;
  for (int i = 0; i < 5; ++i) accents += e_acute;
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"short", 5, "short"},
      {"longer", 5, "longe\u2026"},
      {accents, 5, accents},  // 10 bytes, but only 5 code points
      {accents + "x", 5, accents + "\u2026"},
      {accents, 3, e_acute + e_acute + e_acute + "\u2026"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(excerpt(c.in, c.max), c.out) << c.in;
  // A 10 MB argument becomes a line of the default length.
  const std::string huge(10 << 20, 'a');
  EXPECT_EQ(excerpt(huge), std::string(kExcerptCodePoints, 'a') + "\u2026");
  EXPECT_EQ(excerpt(std::string(kExcerptCodePoints, 'a')), std::string(kExcerptCodePoints, 'a'));
}

}  // namespace
}  // namespace platform::unicode
