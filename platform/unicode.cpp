#include "platform/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The longest full lower-case mapping in Unicode is three code points; this
// leaves room for that in UTF-16 with spare.
constexpr int32_t kLowerCapacity = 16;

bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Calls visit(c, at, next) for each code point of utf8 in turn, which
// spans its bytes [at, next); c is negative for an ill-formed sequence (its
// maximal subpart).  The walk stops where visit answers false.
template <class Visit>
void each_code_point(std::string_view utf8, Visit visit) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int64_t>(utf8.size());
  for (int64_t i = 0; i < length;) {
    const int64_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!visit(c, at, i)) return;
  }
}

}  // namespace

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  each_code_point(utf8, [&](UChar32 c, int64_t, int64_t) {
    out.push_back(c < 0 ? kReplacement : static_cast<char32_t>(c));
    return true;
  });
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (!is_scalar(c)) c = kReplacement;
    char buf[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::u32string to_lower(char32_t c) {
  if (!is_scalar(c)) return std::u32string(1, c);
  if (c < 0x80) return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dest[kLowerCapacity];
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no Turkish or Lithuanian special cases, whatever
  // the process locale is.
  const int32_t n = u_strToLower(dest, kLowerCapacity, src, src_len, "", &status);
  if (U_FAILURE(status) || n > kLowerCapacity) return std::u32string(1, c);
  std::u32string out;
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(dest, i, n, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

std::string to_lower(std::string_view utf8) {
  std::u32string lowered;
  lowered.reserve(utf8.size());
  for (char32_t c : decode_utf8(utf8)) lowered += to_lower(c);
  return encode_utf8(lowered);
}

bool is_alphabetic(char32_t c) {
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_number(char32_t c) {
  if (!is_scalar(c)) return false;
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_white_space(char32_t c) {
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_white_space(std::string_view utf8) {
  // One forward pass: where the first code point that is not white space
  // starts, and where the last one ends.
  int64_t begin = -1;
  int64_t end = 0;
  each_code_point(utf8, [&](UChar32 c, int64_t at, int64_t next) {
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) return true;
    if (begin < 0) begin = at;
    end = next;
    return true;
  });
  if (begin < 0) return utf8.substr(0, 0);
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_letter_or_digit(char32_t c) { return is_scalar(c) && u_isalnum(static_cast<UChar32>(c)); }

bool is_valid_utf8(std::string_view utf8) {
  bool valid = true;
  each_code_point(utf8, [&](UChar32 c, int64_t, int64_t) {
    valid = c >= 0;
    return valid;
  });
  return valid;
}

std::string printable(std::string_view utf8) {
  std::u32string escaped;
  for (const char32_t c : decode_utf8(utf8)) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!control) {
      escaped.push_back(c);
      continue;
    }
    switch (c) {
      case U'\n':
        escaped += U"\\n";
        break;
      case U'\r':
        escaped += U"\\r";
        break;
      case U'\t':
        escaped += U"\\t";
        break;
      default: {
        static constexpr char32_t kHex[] = U"0123456789ABCDEF";
        escaped += U"\\u00";
        escaped.push_back(kHex[(c >> 4) & 0xF]);
        escaped.push_back(kHex[c & 0xF]);
      }
    }
  }
  return encode_utf8(escaped);
}

std::string excerpt(std::string_view utf8, std::size_t max_code_points) {
  if (utf8.size() <= max_code_points) return std::string(utf8);
  // A code point takes at most 4 bytes, so the kept part lies within the
  // first 4 × max bytes, and a longer text surely holds more code points.
  const std::size_t scanned = 4 * max_code_points;
  std::u32string head = decode_utf8(utf8.substr(0, scanned));
  if (utf8.size() <= scanned && head.size() <= max_code_points) return std::string(utf8);
  head.resize(max_code_points);
  return encode_utf8(head) + "\u2026";
}

}  // namespace platform::unicode
