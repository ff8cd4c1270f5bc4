// The printed forms of the session editor's errors.
#include "session/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace session {
namespace {

// The table pairs each error with its full printed text. The `io()` row builds its payload from a
// `std::error_code`, so it expects the system's message followed by the number, here `ENOENT` as
// 2. The other rows set kind and payload directly.
TEST(SessionError, EachKindPrintsItsPrefixAndPayload) {
  struct Case {
    SessionError error;
    std::string text;
  };
  // Only the `NoSourceMatch` row expects its payload quoted and escaped; the others expect it
  // unchanged after the prefix.
  const Case cases[] = {
      {SessionError::io(std::error_code(ENOENT, std::system_category())),
       "io error: No such file or directory (os error 2)"},
      {{SessionErrorKind::Json, "missing field `tracks` at line 3, column 1"},
       "json error: missing field `tracks` at line 3, column 1"},
      {{SessionErrorKind::AudioDecode, "failed to open file: gone"}, "audio decode error: failed to open file: gone"},
      {{SessionErrorKind::AudioEncode, "disk full"}, "audio encode error: disk full"},
      {{SessionErrorKind::InvalidSession, "empty source range"}, "invalid session: empty source range"},
      {{SessionErrorKind::TrackNotFound, "track:X"}, "track not found: track:X"},
      {{SessionErrorKind::BlockNotFound, "block:X"}, "block not found: block:X"},
      {{SessionErrorKind::LibraryLookup, "song_id 42 not in library"},
       "library lookup failed: song_id 42 not in library"},
      {{SessionErrorKind::NoSourceMatch, "say \"hi\"\\now\n"}, R"(no source match for phrase "say \"hi\"\\now\n")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(SessionError, QuoteTextEscapesQuotesBackslashesAndControls) {
  // The NUL row passes its length, 5, because building a string from the bare literal would stop
  // at the NUL and lose the `x`. Accented letters and emoji must come through unescaped.
  const std::pair<std::string, std::string> cases[] = {
      {"reverb", R"("reverb")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"caf\u00e9 \U0001F3B5", "\"caf\u00e9 \U0001F3B5\""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(quote_text(text), shown);
}

}  // namespace
}  // namespace session
