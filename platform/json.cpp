#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/float_range.h"
#include "platform/json_number_text.h"
#include "platform/json_text.h"
#include "platform/unicode.h"

namespace platform::json {

using detail::append_array;
using detail::append_integer;
using detail::append_newline;
using detail::append_string;
using detail::kCompact;

namespace {

// Whether byte c is written inside a JSON string as it stands.
constexpr bool plain_in_string(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

// The subtype that marks a binary value made by float_array: its bytes are
// 32-bit floats in this machine's byte order.
constexpr std::uint64_t kFloatArraySubtype = 0xf32a;

// The subtype that marks a binary value made by prewritten: its bytes are
// compact JSON text.
constexpr std::uint64_t kPrewrittenSubtype = 0x7e47;

// The text of a value made by prewritten; none for any other value.
std::optional<std::string_view> prewritten_text(const Json& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kPrewrittenSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The floats of a value made by float_array; none for any other value.
std::optional<std::span<const std::uint8_t>> float_array_bytes(const Json& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kFloatArraySubtype || bytes.size() % sizeof(float) != 0) {
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(bytes);
}

// The i-th float of a float_array value's bytes.
float float_at(std::span<const std::uint8_t> bytes, std::size_t i) {
  float f = 0.0f;
  std::memcpy(&f, bytes.data() + i * sizeof f, sizeof f);
  return f;
}

// A float_array value's floats as a compact array, each written by
// to_chars straight into out, which is given room for the longest text of
// every float first.  The room is reserved, not filled, so pages past the
// text are never touched.
void append_floats(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t count = bytes.size() / sizeof(float);
  if (count == 0) {
    out += "[]";
    return;
  }
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + 1 + count * (kFloatTextMax + 1), [&](char* text, std::size_t) {
    char* o = text + at;
    *o++ = '[';
    for (std::size_t i = 0; i < count; ++i) {
      o = write_number(o, float_at(bytes, i));
      *o++ = ',';
    }
    o[-1] = ']';
    return static_cast<std::size_t>(o - text);
  });
}

void append_value(std::string& out, const Json& v, int indent, int level) {
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : v.items()) {
        if (!first) out += ',';
        first = false;
        append_newline(out, indent, level + 1);
        append_string(out, key);
        out += indent < 0 ? ":" : ": ";
        append_value(out, member, indent, level + 1);
      }
      append_newline(out, indent, level);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      const auto& elements = v.get_ref<const Json::array_t&>();
      append_array(out, elements.size(), indent, level,
                   [&](std::size_t i) { append_value(out, elements[i], indent, level + 1); });
      return;
    }
    case Json::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      append_number(out, v.get<double>());
      return;
    case Json::value_t::binary:
      if (const auto bytes = float_array_bytes(v)) {
        if (indent < 0) {
          append_floats(out, *bytes);
          return;
        }
        append_array(out, bytes->size() / sizeof(float), indent, level, [&](std::size_t i) {
          char text[kFloatTextMax];
          out.append(text, write_number(text, float_at(*bytes, i)));
        });
        return;
      }
      if (const auto text = prewritten_text(v)) {
        if (indent < 0) {
          out += *text;
          return;
        }
        auto value = parse(*text);
        append_value(out, value ? *value : Json(nullptr), indent, level);
        return;
      }
      out += "null";
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

namespace detail {

void append_string(std::string& out, std::string_view s) {
  if (!unicode::is_valid_utf8(s)) {
    append_string(out, unicode::encode_utf8(unicode::decode_utf8(s)));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of bytes that need no escape go in at once.
    std::size_t run = i;
    while (run < s.size() && plain_in_string(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    if (run == s.size()) break;
    const auto c = static_cast<unsigned char>(s[run]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    i = run + 1;
  }
  out += '"';
}

void append_compact(std::string& out, const Json& value) { append_value(out, value, kCompact, 0); }

}  // namespace detail

Json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

Json number(float v) {
  if (!std::isfinite(v)) return nullptr;
  // The shortest text that reads back as this float, read as a double, is
  // the double whose shortest text is that same text.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  double d = 0.0;
  std::from_chars(buf, end, d);
  return d;
}

Json numbers(std::span<const float> values) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(values.size());
  for (float v : values) out.push_back(number(v));
  return out;
}

Json float_array(std::span<const float> values) {
  const auto bytes = std::as_bytes(values);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return Json::binary(Json::binary_t::container_type(first, first + bytes.size()), kFloatArraySubtype);
}

Json prewritten(std::string_view compact) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(compact.data());
  return Json::binary(Json::binary_t::container_type(first, first + compact.size()), kPrewrittenSubtype);
}

Json text(std::string_view utf8) {
  if (unicode::is_valid_utf8(utf8)) return std::string(utf8);
  return unicode::encode_utf8(unicode::decode_utf8(utf8));
}

Json path_text(const std::filesystem::path& path) { return text(path.native()); }

std::string dump(const Json& value) {
  std::string out;
  append_value(out, value, -1, 0);
  return out;
}

std::string dump_pretty(const Json& value) {
  std::string out;
  append_value(out, value, 2, 0);
  return out;
}

void release(Json& value) {
  // Each container after the one that holds it, so that clearing them in
  // reverse frees only scalars and emptied containers.
  std::vector<Json*> containers;
  if (value.is_structured()) containers.push_back(&value);
  for (std::size_t i = 0; i < containers.size(); ++i) {
    for (Json& child : *containers[i]) {
      if (child.is_structured() && !child.empty()) containers.push_back(&child);
    }
  }
  for (auto it = containers.rbegin(); it != containers.rend(); ++it) (*it)->clear();
  value = nullptr;
}

}  // namespace platform::json
