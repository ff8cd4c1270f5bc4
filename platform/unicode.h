// Unicode text helpers over ICU: UTF-8 decoding and encoding, lower-casing
// and character classes.  Every part of Corvane that normalises words goes
// through these routines, so they give the same answer everywhere.
//
// Lower-casing is one code point at a time with ICU's full mapping in the
// root locale (u_strToLower on a string of that single code point).  It may
// give several code points ("İ" U+0130 gives "i̇", U+0069 U+0307) and never
// looks at neighbours, so a word lower-cases the same whatever surrounds it
// and whatever the user's locale is.  All functions are pure and safe to
// call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::unicode {

// The code points of utf8.  Each ill-formed sequence (its maximal subpart,
// as Unicode recommends) becomes one U+FFFD.
std::u32string decode_utf8(std::string_view utf8);

// The UTF-8 form of text.  Code points that are not Unicode scalar values
// (surrogates, values above U+10FFFF) are written as U+FFFD.
std::string encode_utf8(std::u32string_view text);

// The full lower-case mapping of one code point, without context; a code
// point with no lower-case form gives itself.
std::u32string to_lower(char32_t c);

// utf8 lower-cased code point by code point through to_lower(char32_t);
// ill-formed bytes become U+FFFD as in decode_utf8.
std::string to_lower(std::string_view utf8);

// Whether c has the Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

// Whether c belongs to a number category: decimal digits (Nd), letter
// numbers (Nl, "Ⅻ") or other numbers (No, "½", "²").
bool is_number(char32_t c);

// Whether c has the Unicode White_Space property.
bool is_white_space(char32_t c);

// utf8 without its leading and trailing White_Space code points; ill-formed
// bytes count as U+FFFD (not white space) and are kept as they were.
std::string_view trim_white_space(std::string_view utf8);

// Whether c is a letter (general category L*) or a decimal digit (Nd).
bool is_letter_or_digit(char32_t c);

// Whether utf8 is well-formed UTF-8 (no surrogates, nothing above U+10FFFF,
// no overlong forms).
bool is_valid_utf8(std::string_view utf8);

// Text for one diagnostic line: ill-formed UTF-8 replaced as in
// decode_utf8, and every control character (U+0000 to U+001F, U+007F to
// U+009F) written as an escape, "\n", "\r" and "\t" for the usual three
// and "\u00XX" (two upper-case hexadecimal digits) for the rest, so that a
// file name can neither break the line nor forge another.  Everything else,
// a backslash included, is kept as it is.
std::string printable(std::string_view utf8);

// How much of a quoted input an error text keeps, in code points.
inline constexpr std::size_t kExcerptCodePoints = 300;

// utf8 for quoting in an error text: unchanged when it holds at most
// max_code_points code points, else its first max_code_points code points
// followed by "…" (ill-formed bytes in that part become U+FFFD as in
// decode_utf8).  So an answer quoting a 10 MB argument stays a line.
std::string excerpt(std::string_view utf8, std::size_t max_code_points = kExcerptCodePoints);

}  // namespace platform::unicode
