/*
 * Encodes text in one pass over its bytes, the caller choosing which punctuation survives.
 */
#include "desktop/online/form_encoding.h"

namespace desktop::online {

std::string form_encode(std::string_view text, std::string_view kept_marks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, so that bytes above 127 give table indexes from 0 to 15: 0xC3 splits into 12 and
    // 3, written "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == ' ') {
      out.push_back('+');
    } else if (alnum || (c != 0 && kept_marks.find(ch) != std::string_view::npos)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace desktop::online
