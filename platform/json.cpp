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
#include "platform/unicode.h"

namespace platform::json {
namespace {

// Whether byte c is written inside a JSON string as it stands.
constexpr bool plain_in_string(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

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

template <class Integer>
void append_integer(std::string& out, Integer v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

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

// indent < 0: compact; else that many blanks per level, a line per member.
void newline(std::string& out, int indent, int level) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// An array of count elements at level, each written by write_element(i).
template <class WriteElement>
void append_array(std::string& out, std::size_t count, int indent, int level, WriteElement write_element) {
  if (count == 0) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    newline(out, indent, level + 1);
    write_element(i);
  }
  newline(out, indent, level);
  out += ']';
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
        newline(out, indent, level + 1);
        append_string(out, key);
        out += indent < 0 ? ":" : ": ";
        append_value(out, member, indent, level + 1);
      }
      newline(out, indent, level);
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

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      char buf[40];
      const double d = v.get<double>();
      std::string shown(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
      if (std::isfinite(d) && shown.find_first_of(".e") == std::string::npos) shown += ".0";
      return "floating point `" + shown + "`";
    }
    case Json::value_t::string:
      return "string " + dump(v);
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + describe_value(v) + ", expected " + std::string(expected);
}

namespace detail {
namespace {

std::unexpected<std::string> invalid(const Table& table, std::string_view cause) {
  return std::unexpected("invalid " + std::string(table.name) + ": " + std::string(cause));
}

// Reads v into the value at `at` of the form `info`; `key` names the field
// (or the list that holds the value) in the failure texts.
std::expected<void, std::string> read_value(const Table& table, std::string_view key, const ValueInfo& info,
                                            const Json& v, void* at) {
  const auto fail = [&](std::string_view what) {
    return invalid(table, "\"" + std::string(key) + "\" " + std::string(what));
  };
  // A value built in code may hold a non-negative integer as signed; one
  // parsed from text never does.
  const bool unsigned_integer = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  switch (info.kind) {
    case Kind::f64:
      if (!v.is_number()) return fail("is not a number");
      *static_cast<double*>(at) = v.get<double>();
      return {};
    case Kind::f32: {
      if (!v.is_number()) return fail("is not a number");
      const double d = v.get<double>();
      if (std::abs(d) >= platform::kFloatOverflow) return fail("is out of range");
      *static_cast<float*>(at) = static_cast<float>(d);
      return {};
    }
    case Kind::i64:
      if (!v.is_number_integer()) return fail("is not an integer");
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return fail("is out of range");
      }
      *static_cast<std::int64_t*>(at) = v.get<std::int64_t>();
      return {};
    case Kind::u64:
      if (!unsigned_integer) return fail("is not an unsigned integer");
      *static_cast<std::uint64_t*>(at) = v.get<std::uint64_t>();
      return {};
    case Kind::u32:
      if (!unsigned_integer) return fail("is not an unsigned integer");
      if (v.get<std::uint64_t>() > UINT32_MAX) return fail("is out of range");
      *static_cast<std::uint32_t*>(at) = static_cast<std::uint32_t>(v.get<std::uint64_t>());
      return {};
    case Kind::u8:
      if (!unsigned_integer) return fail("is not an unsigned integer");
      if (v.get<std::uint64_t>() > UINT8_MAX) return fail("is out of range");
      *static_cast<std::uint8_t*>(at) = static_cast<std::uint8_t>(v.get<std::uint64_t>());
      return {};
    case Kind::boolean:
      if (!v.is_boolean()) return fail("is not a boolean");
      *static_cast<bool*>(at) = v.get<bool>();
      return {};
    case Kind::text:
      if (!v.is_string()) return fail("is not a text");
      *static_cast<std::string*>(at) = v.get<std::string>();
      return {};
    case Kind::choice: {
      if (!v.is_string()) return fail("is not a text");
      const auto& name = v.get_ref<const std::string&>();
      const auto it = std::find(info.names.begin(), info.names.end(), name);
      if (it == info.names.end()) return invalid(table, "unknown " + std::string(key) + " \"" + name + "\"");
      info.set_index(at, static_cast<std::size_t>(it - info.names.begin()));
      return {};
    }
    case Kind::f64_pair:
      if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
        return fail("is not a pair of numbers");
      }
      *static_cast<std::pair<double, double>*>(at) = {v[0].get<double>(), v[1].get<double>()};
      return {};
    case Kind::custom:
      return info.read_custom(dump(v), at);
    case Kind::record:
      return read(info.table(), v, at);
    case Kind::list: {
      if (!v.is_array()) return fail("is not a list");
      info.resize(at, v.size());
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto r = read_value(table, key, *info.inner, v[i], info.item(at, i)); !r) return r;
      }
      return {};
    }
    case Kind::optional:
      if (v.is_null()) {
        info.reset(at);
        return {};
      }
      return read_value(table, key, *info.inner, v, info.emplace(at));
  }
  return {};
}

Json write_value(const ValueInfo& info, const void* at) {
  switch (info.kind) {
    case Kind::f64:
      return number(*static_cast<const double*>(at));
    case Kind::f32:
      return number(*static_cast<const float*>(at));
    case Kind::i64:
      return *static_cast<const std::int64_t*>(at);
    case Kind::u64:
      return *static_cast<const std::uint64_t*>(at);
    case Kind::u32:
      return *static_cast<const std::uint32_t*>(at);
    case Kind::u8:
      return *static_cast<const std::uint8_t*>(at);
    case Kind::boolean:
      return *static_cast<const bool*>(at);
    case Kind::text:
      return *static_cast<const std::string*>(at);
    case Kind::choice: {
      const std::size_t i = info.get_index(at);
      return i < info.names.size() ? info.names[i] : info.names.back();
    }
    case Kind::f64_pair: {
      const auto& pair = *static_cast<const std::pair<double, double>*>(at);
      return Json::array({number(pair.first), number(pair.second)});
    }
    case Kind::custom: {
      auto value = parse(info.write_custom(at));
      return value ? std::move(*value) : Json(nullptr);
    }
    case Kind::record:
      return write(info.table(), at);
    case Kind::list: {
      Json out = Json::array();
      const std::size_t n = info.size(at);
      out.get_ref<Json::array_t&>().reserve(n);
      // The element accessor takes a mutable list; writing only reads through it.
      void* list = const_cast<void*>(at);
      for (std::size_t i = 0; i < n; ++i) out.push_back(write_value(*info.inner, info.item(list, i)));
      return out;
    }
    case Kind::optional: {
      const void* held = info.held(at);
      return held != nullptr ? write_value(*info.inner, held) : Json(nullptr);
    }
  }
  return nullptr;
}

// Appends the compact text of the value at `at` of the form info: the
// bytes of dump(write_value(info, at)), without making the value.
void append_value_text(std::string& out, const ValueInfo& info, const void* at) {
  switch (info.kind) {
    case Kind::f64:
      append_number(out, *static_cast<const double*>(at));
      return;
    case Kind::f32: {
      char buf[kFloatTextMax];
      out.append(buf, write_number(buf, *static_cast<const float*>(at)));
      return;
    }
    case Kind::i64:
      append_integer(out, *static_cast<const std::int64_t*>(at));
      return;
    case Kind::u64:
      append_integer(out, *static_cast<const std::uint64_t*>(at));
      return;
    case Kind::u32:
      append_integer(out, *static_cast<const std::uint32_t*>(at));
      return;
    case Kind::u8:
      append_integer(out, static_cast<unsigned>(*static_cast<const std::uint8_t*>(at)));
      return;
    case Kind::boolean:
      out += *static_cast<const bool*>(at) ? "true" : "false";
      return;
    case Kind::text:
      append_string(out, *static_cast<const std::string*>(at));
      return;
    case Kind::choice: {
      const std::size_t i = info.get_index(at);
      append_string(out, i < info.names.size() ? info.names[i] : info.names.back());
      return;
    }
    case Kind::f64_pair: {
      const auto& pair = *static_cast<const std::pair<double, double>*>(at);
      out += '[';
      append_number(out, pair.first);
      out += ',';
      append_number(out, pair.second);
      out += ']';
      return;
    }
    case Kind::custom:
      append_value(out, write_value(info, at), -1, 0);
      return;
    case Kind::record:
      append_record_text(out, info.table(), at);
      return;
    case Kind::list: {
      const std::size_t n = info.size(at);
      // The element accessor takes a mutable list; writing only reads through it.
      void* list = const_cast<void*>(at);
      append_array(out, n, -1, 0, [&](std::size_t i) { append_value_text(out, *info.inner, info.item(list, i)); });
      return;
    }
    case Kind::optional: {
      const void* held = info.held(at);
      if (held == nullptr) {
        out += "null";
      } else {
        append_value_text(out, *info.inner, held);
      }
      return;
    }
  }
}

const FieldInfo* field_named(const Table& table, std::string_view key) {
  for (const FieldInfo& f : table.fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// The field a path step reaches: by key, or by index for a record read from
// an array (table keys are never decimal numbers).
const FieldInfo* field_at(const Table& table, std::string_view step) {
  if (const FieldInfo* f = field_named(table, step)) return f;
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(step.data(), step.data() + step.size(), index);
  if (ec != std::errc() || end != step.data() + step.size() || index >= table.fields.size()) return nullptr;
  return &table.fields[index];
}

// The first repeated key that reading the record would meet, with the
// table whose read meets it: one of a table's own keys repeated in an object
// that table reads, or any key repeated inside a Converter's value (whose
// reader sees only the last).  Repeats where no table reads (under keys the
// tables do not know) are ignored, as those keys are.
std::optional<std::pair<const Table*, std::string>> repeated_field(const Table& root, const Parsed& parsed) {
  for (const DuplicateKey& d : parsed.duplicates) {
    const auto path = parsed.path(d);
    const Table* table = &root;
    bool in_converter = false;
    for (std::size_t i = 0; i < path.size() && table != nullptr && !in_converter; ++i) {
      const FieldInfo* f = field_at(*table, path[i]);
      const ValueInfo* value = f != nullptr ? f->value : nullptr;
      // An optional is read as the value it holds; a list's elements lie one
      // step (their index) further down.
      while (value != nullptr && (value->kind == Kind::optional || value->kind == Kind::list)) {
        if (value->kind == Kind::list && ++i >= path.size()) break;
        value = value->inner;
      }
      if (value != nullptr && value->kind == Kind::custom) {
        in_converter = true;
      } else if (value != nullptr && value->kind == Kind::record) {
        table = &value->table();
      } else {
        table = nullptr;
      }
    }
    if (table != nullptr && (in_converter || field_named(*table, d.key) != nullptr)) return std::pair{table, d.key};
  }
  return std::nullopt;
}

}  // namespace

Json write(const Table& table, const void* record) {
  // The field accessors take a mutable record; writing only reads through them.
  void* r = const_cast<void*>(record);
  Json out = Json::object();
  for (const FieldInfo& f : table.fields) out[std::string(f.key)] = write_value(*f.value, f.at(r));
  return out;
}

std::expected<void, std::string> read(const Table& table, const Json& value, void* record) {
  if (value.is_array()) {
    if (value.size() != table.fields.size()) {
      return invalid(table, "an array must hold exactly " + std::to_string(table.fields.size()) + " values");
    }
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
      const FieldInfo& f = table.fields[i];
      if (auto r = read_value(table, f.key, *f.value, value[i], f.at(record)); !r) return r;
    }
    return {};
  }
  if (!value.is_object()) return invalid(table, "not an object or an array");
  for (const FieldInfo& f : table.fields) {
    const auto it = value.find(f.key);
    if (it == value.end()) {
      if (f.when_missing == nullptr) return invalid(table, "missing key \"" + std::string(f.key) + "\"");
      f.when_missing(f.at(record));
      continue;
    }
    if (auto r = read_value(table, f.key, *f.value, *it, f.at(record)); !r) return r;
  }
  return {};
}

void append_record_text(std::string& out, const Table& table, const void* record) {
  if (table.fields.empty()) {
    out += "{}";
    return;
  }
  // The field accessors take a mutable record; writing only reads through them.
  void* r = const_cast<void*>(record);
  char separator = '{';
  for (const FieldInfo& f : table.fields) {
    out += separator;
    separator = ',';
    append_string(out, f.key);
    out += ':';
    append_value_text(out, *f.value, f.at(r));
  }
  out += '}';
}

std::string write_text(const Table& table, const void* record, Layout layout) {
  if (layout == Layout::pretty) return dump_pretty(write(table, record));
  std::string out;
  append_record_text(out, table, record);
  return out;
}

std::expected<void, std::string> read_text(const Table& table, std::string_view text, void* record) {
  auto parsed = parse_noting_duplicates(text);
  if (!parsed) return invalid(table, parsed.error());
  if (const auto repeated = repeated_field(table, *parsed)) {
    return invalid(*repeated->first, "duplicate key \"" + repeated->second + "\"");
  }
  return read(table, parsed->value, record);
}

}  // namespace detail

}  // namespace platform::json
