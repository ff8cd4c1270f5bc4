// The one error type of the lyric session editor: a kind and its payload
// text, printed as the kind's fixed prefix followed by that text.  Callers
// branch on the kind, never on the wording.
//
// Thread rules: plain values; every function here is pure.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.h"

namespace session {

// In this order; the printed form of each is in the comment.
enum class SessionErrorKind {
  Io,              // "io error: {}" (the system's message and error number)
  Json,            // "json error: {}" (the JSON reader's or writer's message)
  AudioDecode,     // "audio decode error: {}"
  AudioEncode,     // "audio encode error: {}"
  InvalidSession,  // "invalid session: {}"
  TrackNotFound,   // "track not found: {}" (the track id asked for)
  BlockNotFound,   // "block not found: {}" (the block id asked for)
  LibraryLookup,   // "library lookup failed: {}"
  NoSourceMatch,   // "no source match for phrase {}" (the phrase, quoted)
};

// The fixed text of kind with detail in it (platform::Error's text()): the
// kind's prefix and the detail; a track or block id and a phrase, which come
// from the page, are cut to an excerpt (the phrase also quoted).
std::string error_text(SessionErrorKind kind, const std::string& detail);

// The detail is the payload: a text, or the system's or JSON reader's message.
class SessionError : public platform::Error<SessionErrorKind> {
 public:
  using Error::Error;

  // An Io error from the system's error code: its message and number, as
  // in "No such file or directory (os error 2)".
  static SessionError io(std::error_code code);
};

// The system's text for an error code with its number: "{message} (os error
// {n})".
std::string os_error_text(std::error_code code);

// text in double quotes, with double quotes and backslashes escaped by a
// backslash and control characters as \n, \r, \t, \0 or \u{hex}: the form
// in which the editor shows a text inside a message.
std::string quote_text(std::string_view text);

}  // namespace session
