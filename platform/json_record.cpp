// The field tables of platform/json_record.h: reading a parsed value into a
// record and writing a record as a value or straight as compact text, with
// the failure texts that name the table, the field and the value.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/float_range.h"
#include "platform/json.h"
#include "platform/json_number_text.h"
#include "platform/json_record.h"
#include "platform/json_text.h"

namespace platform::json {

using detail::append_array;
using detail::append_compact;
using detail::append_integer;
using detail::append_string;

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
      append_compact(out, write_value(info, at));
      return;
    case Kind::record:
      append_record_text(out, info.table(), at);
      return;
    case Kind::list: {
      const std::size_t n = info.size(at);
      // The element accessor takes a mutable list; writing only reads through it.
      void* list = const_cast<void*>(at);
      append_array(out, n, detail::kCompact, 0,
                   [&](std::size_t i) { append_value_text(out, *info.inner, info.item(list, i)); });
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
