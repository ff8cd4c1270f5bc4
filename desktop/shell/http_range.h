// The single byte range of an HTTP "Range" request header, as the local-file
// protocol needs it for seeking media.  Only the "bytes" unit and a single
// range are honoured; anything else is answered with the whole file, which
// HTTP allows a server to do.
#pragma once

#include <cstdint>
#include <string_view>

namespace desktop::shell {

struct ByteRange {
  enum class Kind {
    Whole,          // no usable Range header: answer 200 with the whole file
    Partial,        // answer 206 with bytes [first, last]
    Unsatisfiable,  // answer 416 with "Content-Range: bytes */size"
  };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;  // inclusive; Partial only
  std::uint64_t last = 0;   // inclusive; Partial only

  std::uint64_t length() const { return kind == Kind::Partial ? last - first + 1 : 0; }
};

// Interprets `header` (the Range header's value, empty when absent) for a
// file of `size` bytes.  "bytes=a-b" with b past the end is cut at the end;
// "bytes=a-" runs to the end; "bytes=-n" is the last n bytes (the whole file
// when n >= size).  A first byte at or past the end, or "bytes=-0", is
// Unsatisfiable; malformed headers, other units and several ranges give
// Whole.  Pure.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

// Shortens a Partial range to at most `max_length` bytes from its first
// byte, so one answer never holds a huge file in memory; the client asks
// again for the rest.  Other kinds are returned unchanged.  Pure.
ByteRange limit_range(ByteRange range, std::uint64_t max_length);

}  // namespace desktop::shell
