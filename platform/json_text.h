// The pieces of the JSON text writer (platform/json.cpp) that the record
// writer (platform/json_record.cpp) shares, so that a record written straight
// as text has the very bytes of dump() of its value.  Internal to platform.
//
// Thread rules: pure; safe from any thread.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace platform::json::detail {

// Appends s as a JSON string: quoted, with the escapes dump() writes; text
// that is not valid UTF-8 has each bad sequence replaced by U+FFFD first.
void append_string(std::string& out, std::string_view s);

// Appends the decimal digits of v.
template <class Integer>
void append_integer(std::string& out, Integer v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Appends dump(value).
void append_compact(std::string& out, const Json& value);

// Appends a compact array of count elements, each written by
// write_element(i).
template <class WriteElement>
void append_compact_array(std::string& out, std::size_t count, WriteElement write_element) {
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    write_element(i);
  }
  out += ']';
}

}  // namespace platform::json::detail
