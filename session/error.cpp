/*
 * Builds the wording of session errors: a fixed prefix chosen by kind, then the detail, which is
 * shortened or quoted for the kinds that carry ids or phrases. System error codes are turned into
 * detail text before they enter a SessionError.
 */
#include "session/error.h"

#include <array>
#include <cstdio>

#include "platform/unicode.h"

namespace session {
namespace {

// Entries follow the order of SessionErrorKind, so a new kind needs its prefix at the same
// position.
constexpr std::array<std::string_view, 9> kPrefixes = {
    "io error: ",
    "json error: ",
    "audio decode error: ",
    "audio encode error: ",
    "invalid session: ",
    "track not found: ",
    "block not found: ",
    "library lookup failed: ",
    "no source match for phrase ",
};

}  // namespace

SessionError SessionError::io(std::error_code code) { return {SessionErrorKind::Io, os_error_text(code)}; }

std::string error_text(SessionErrorKind kind, const std::string& detail) {
  // The ids and phrases these quote come from the page, of any length.
  switch (kind) {
    case SessionErrorKind::NoSourceMatch:
      // The excerpt is taken before quoting, so the cut cannot split an escape or lose the closing
      // quote.
      return platform::prefixed_text(kPrefixes, kind, quote_text(platform::unicode::excerpt(detail)));
    case SessionErrorKind::TrackNotFound:
    case SessionErrorKind::BlockNotFound:
      return platform::prefixed_text(kPrefixes, kind, platform::unicode::excerpt(detail));
    default:
      return platform::prefixed_text(kPrefixes, kind, detail);
  }
}

std::string os_error_text(std::error_code code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20 test
    // below; as unsigned they are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace session
