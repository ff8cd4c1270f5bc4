#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <system_error>

#include "platform/unicode.h"

namespace platform::json {
namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

// Thrown from the parser's callback to stop at an array or object nested
// deeper than kMaxDepth.
struct TooDeep {};

std::string too_deep_text() { return "nested deeper than " + std::to_string(kMaxDepth) + " levels"; }

// One open container while parsing: an object with the keys seen so far and
// the key whose value is being read, or an array with the index of the
// element being read; `step` is the path step made for that key or index,
// kRoot until a repeat below needs it.
struct Frame {
  bool object = false;
  std::set<std::string, std::less<>> keys;
  std::string key;
  std::size_t index = 0;
  std::size_t step = kRoot;
};

// Parses text, refusing nesting deeper than kMaxDepth; with `noted`, also
// records the repeated keys and their paths there.
std::expected<Json, std::string> parse_checked(std::string_view text, Parsed* noted) {
  std::vector<Frame> stack;
  // Called for every element the parser completes: moves the enclosing
  // array on to its next index, which has no step yet.
  auto element_done = [&stack] {
    if (!stack.empty() && !stack.back().object) {
      ++stack.back().index;
      stack.back().step = kRoot;
    }
  };
  // Makes the path steps of every open container below the top one.  Steps
  // already made for the current keys are shared: the containers without
  // one are always the topmost, so each key or index of the text gets at
  // most one step.
  auto make_steps = [&stack, noted] {
    std::size_t first = stack.size() - 1;
    while (first > 0 && stack[first - 1].step == kRoot) --first;
    for (std::size_t i = first; i + 1 < stack.size(); ++i) {
      Frame& f = stack[i];
      const std::size_t parent = i == 0 ? kRoot : stack[i - 1].step;
      noted->steps.push_back(PathStep{parent, f.object ? f.key : std::to_string(f.index)});
      f.step = noted->steps.size() - 1;
    }
    return stack.size() >= 2 ? stack[stack.size() - 2].step : kRoot;
  };
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // depth counts the containers around this one.
        if (static_cast<std::size_t>(depth) >= kMaxDepth) throw TooDeep{};
        if (noted != nullptr) {
          Frame frame;
          frame.object = event == Json::parse_event_t::object_start;
          stack.push_back(std::move(frame));
        }
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (noted != nullptr) {
          stack.pop_back();
          element_done();
        }
        break;
      case Json::parse_event_t::key:
        if (noted != nullptr) {
          Frame& top = stack.back();
          top.key = parsed.get<std::string>();
          top.step = kRoot;
          if (!top.keys.insert(top.key).second) noted->duplicates.push_back(DuplicateKey{make_steps(), top.key});
        }
        break;
      case Json::parse_event_t::value:
        if (noted != nullptr) element_done();
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const TooDeep&) {
    return std::unexpected(too_deep_text());
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (const auto tag_end = what.find("] "); what.starts_with('[') && tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    return std::unexpected(std::string(what));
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

Json text(std::string_view utf8) {
  if (unicode::is_valid_utf8(utf8)) return std::string(utf8);
  return unicode::encode_utf8(unicode::decode_utf8(utf8));
}

Json path_text(const std::filesystem::path& path) { return text(path.native()); }

std::string dump(const Json& value) { return value.dump(-1, ' ', false, kReplace); }

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplace); }

std::expected<Json, std::string> parse(std::string_view text) { return parse_checked(text, nullptr); }

std::expected<Parsed, std::string> parse_noting_duplicates(std::string_view text) {
  Parsed out;
  auto value = parse_checked(text, &out);
  if (!value) return std::unexpected(std::move(value.error()));
  out.value = std::move(*value);
  return out;
}

namespace detail {
namespace {

std::unexpected<std::string> invalid(const Table& table, std::string_view cause) {
  return std::unexpected("invalid " + std::string(table.name) + ": " + std::string(cause));
}

// The smallest magnitude that a float conversion rounds to infinity: the
// largest float plus half its last place.
constexpr double kFloatOverflow = 0x1.ffffffp127;

std::expected<void, std::string> read_field(const Table& table, const FieldInfo& f, const Json& v, void* record) {
  void* at = f.at(record);
  const auto fail = [&](std::string_view what) { return invalid(table, "\"" + std::string(f.key) + "\" " + std::string(what)); };
  // A value built in code may hold a non-negative integer as signed; one
  // parsed from text never does.
  const bool unsigned_integer = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  switch (f.kind) {
    case Kind::f64:
      if (!v.is_number()) return fail("is not a number");
      *static_cast<double*>(at) = v.get<double>();
      return {};
    case Kind::f32: {
      if (!v.is_number()) return fail("is not a number");
      const double d = v.get<double>();
      if (std::abs(d) >= kFloatOverflow) return fail("is out of range");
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
      const auto it = std::find(f.names.begin(), f.names.end(), name);
      if (it == f.names.end()) return invalid(table, "unknown " + std::string(f.key) + " \"" + name + "\"");
      f.set_index(at, static_cast<std::size_t>(it - f.names.begin()));
      return {};
    }
    case Kind::list: {
      if (!v.is_array()) return fail("is not a list");
      f.resize(at, v.size());
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto r = read(f.element(), v[i], f.item(at, i)); !r) return r;
      }
      return {};
    }
  }
  return {};
}

Json write_field(const FieldInfo& f, void* record) {
  void* at = f.at(record);
  switch (f.kind) {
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
    case Kind::boolean:
      return *static_cast<const bool*>(at);
    case Kind::text:
      return *static_cast<const std::string*>(at);
    case Kind::choice: {
      const std::size_t i = f.get_index(at);
      return i < f.names.size() ? f.names[i] : f.names.back();
    }
    case Kind::list: {
      Json out = Json::array();
      const std::size_t n = f.size(at);
      out.get_ref<Json::array_t&>().reserve(n);
      for (std::size_t i = 0; i < n; ++i) out.push_back(write(f.element(), f.item(at, i)));
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Json write(const Table& table, const void* record) {
  // The field accessors take a mutable record; writing only reads through them.
  void* r = const_cast<void*>(record);
  Json out = Json::object();
  for (const FieldInfo& f : table.fields) out[std::string(f.key)] = write_field(f, r);
  return out;
}

std::expected<void, std::string> read(const Table& table, const Json& value, void* record) {
  if (value.is_array()) {
    if (value.size() != table.fields.size()) {
      return invalid(table, "an array must hold exactly " + std::to_string(table.fields.size()) + " values");
    }
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
      if (auto r = read_field(table, table.fields[i], value[i], record); !r) return r;
    }
    return {};
  }
  if (!value.is_object()) return invalid(table, "not an object or an array");
  for (const FieldInfo& f : table.fields) {
    const auto it = value.find(f.key);
    if (it == value.end()) return invalid(table, "missing key \"" + std::string(f.key) + "\"");
    if (auto r = read_field(table, f, *it, record); !r) return r;
  }
  return {};
}

std::string write_text(const Table& table, const void* record) { return dump(write(table, record)); }

std::expected<void, std::string> read_text(const Table& table, std::string_view text, void* record) {
  auto value = parse(text);
  if (!value) return invalid(table, value.error());
  return read(table, *value, record);
}

}  // namespace detail

std::vector<std::string> Parsed::path(const DuplicateKey& d) const {
  std::vector<std::string> out;
  for (std::size_t s = d.object; s != kRoot; s = steps[s].parent) out.push_back(steps[s].name);
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::size_t> Parsed::steps_at(std::size_t depth) const {
  // Parents come first, so one pass in order sees each parent's answer.
  std::vector<std::size_t> level(steps.size());
  std::vector<std::size_t> out(steps.size(), kRoot);
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const std::size_t parent = steps[s].parent;
    level[s] = parent == kRoot ? 0 : level[parent] + 1;
    if (level[s] == depth) {
      out[s] = s;
    } else if (level[s] > depth) {
      out[s] = out[parent];
    }
  }
  return out;
}

}  // namespace platform::json
