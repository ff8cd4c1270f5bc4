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

// The indent of compact text, written as dump() writes it.
inline constexpr int kCompact = -1;

// Starts the next line at level: indent blanks a level.  Compact text
// (indent < 0) has no lines, so nothing is appended.
inline void append_newline(std::string& out, int indent, int level) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// Appends an array of count elements at level, each written by
// write_element(i): compact with indent < 0, else an element a line.
template <class WriteElement>
void append_array(std::string& out, std::size_t count, int indent, int level, WriteElement write_element) {
  if (count == 0) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    append_newline(out, indent, level + 1);
    write_element(i);
  }
  append_newline(out, indent, level);
  out += ']';
}

}  // namespace platform::json::detail
