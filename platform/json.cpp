#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/unicode.h"

namespace platform::json {
namespace {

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

// A pointer into the text being parsed that records how far the parser has
// read, so that events can be placed in the text.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    *furthest_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

TextPosition position_after(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, consumed);
  TextPosition p;
  const auto last_newline = read.rfind('\n');
  p.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  p.column = last_newline == std::string_view::npos ? read.size() : read.size() - last_newline - 1;
  return p;
}

// The parser reads one byte past a number before it knows the number has
// ended; that byte is not part of it.
std::size_t number_end(std::string_view text, std::size_t consumed) {
  if (consumed == 0) return 0;
  const char last = text[consumed - 1];
  const bool part = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' || last == '+' ||
                    last == '-';
  return part ? consumed : consumed - 1;
}

// A parser message without the library's "[json.exception.parse_error.101] "
// tag.
std::string without_tag(std::string_view what) {
  if (const auto tag_end = what.find("] "); what.starts_with('[') && tag_end != std::string_view::npos) {
    what.remove_prefix(tag_end + 2);
  }
  return std::string(what);
}

void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest digits that read back, in scientific form: d[.ddd]e±x.
  char buf[40];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits(1, sci[0]);
  if (e > 1) digits.append(sci.substr(2, e - 2));
  std::string_view exponent_text = sci.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const auto count = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent <= 15) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point < count) {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
}

void append_string(std::string& out, std::string_view s) {
  if (!unicode::is_valid_utf8(s)) {
    append_string(out, unicode::encode_utf8(unicode::decode_utf8(s)));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

template <class Integer>
void append_integer(std::string& out, Integer v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// indent < 0: compact; else that many blanks per level, a line per member.
void append_value(std::string& out, const Json& v, int indent, int level) {
  const auto newline = [&](int at) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * at), ' ');
  };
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
        newline(level + 1);
        append_string(out, key);
        out += indent < 0 ? ":" : ": ";
        append_value(out, member, indent, level + 1);
      }
      newline(level);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : v) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        append_value(out, element, indent, level + 1);
      }
      newline(level);
      out += ']';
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
      append_double(out, v.get<double>());
      return;
    default:
      out += "null";
      return;
  }
}

// Finds where the value at a path ends, from the parser's events.
class Locator final : public nlohmann::json_sax<Json> {
 public:
  Locator(std::string_view text, std::span<const std::string> path, const char** furthest)
      : text_(text), path_(path), furthest_(furthest) {}

  std::optional<std::size_t> end() const { return end_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& key) override {
    stack_.back().key = key;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::size_t consumed() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }
  bool open(bool object) {
    Frame frame;
    frame.object = object;
    stack_.push_back(std::move(frame));
    return true;
  }
  bool close() {
    stack_.pop_back();
    done(consumed());
    return true;
  }
  bool scalar() {
    done(consumed());
    return true;
  }
  bool number() {
    done(number_end(text_, consumed()));
    return true;
  }
  // A value has ended at `at`: note it when it is the one asked for, then
  // move the enclosing array on.
  void done(std::size_t at) {
    if (stack_.size() == path_.size()) {
      bool same = true;
      for (std::size_t i = 0; i < stack_.size() && same; ++i) {
        const Frame& f = stack_[i];
        same = f.object ? f.key == path_[i] : std::to_string(f.index) == path_[i];
      }
      if (same) end_ = at;
    }
    if (!stack_.empty() && !stack_.back().object) ++stack_.back().index;
  }

  std::string_view text_;
  std::span<const std::string> path_;
  const char** furthest_;
  std::vector<Frame> stack_;
  std::optional<std::size_t> end_;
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
  const char* furthest = text.data();
  try {
    return Json::parse(CountingIterator(text.data(), &furthest), CountingIterator(text.data() + text.size(), &furthest),
                       callback);
  } catch (const TooDeep&) {
    return std::unexpected(too_deep_text());
  } catch (const Json::out_of_range& e) {
    // A number beyond the f64 range: the parser's message does not say
    // where it is.
    const auto consumed = static_cast<std::size_t>(furthest - text.data());
    const TextPosition at = position_after(text, number_end(text, consumed));
    return std::unexpected(without_tag(e.what()) + " at line " + std::to_string(at.line) + ", column " +
                           std::to_string(at.column));
  } catch (const Json::exception& e) {
    return std::unexpected(without_tag(e.what()));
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

// Reads v into the value at `at` of the form `info`; `key` names the field
// (or the list that holds the value) in the failure texts.
std::expected<void, std::string> read_value(const Table& table, std::string_view key, const ValueInfo& info,
                                            const Json& v, void* at) {
  const auto fail = [&](std::string_view what) { return invalid(table, "\"" + std::string(key) + "\" " + std::string(what)); };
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

std::string write_text(const Table& table, const void* record, Layout layout) {
  const Json value = write(table, record);
  return layout == Layout::pretty ? dump_pretty(value) : dump(value);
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

std::optional<TextPosition> end_of_value(std::string_view text, std::span<const std::string> path) {
  const char* furthest = text.data();
  Locator locator(text, path, &furthest);
  Json::sax_parse(CountingIterator(text.data(), &furthest), CountingIterator(text.data() + text.size(), &furthest),
                  &locator);
  if (!locator.end()) return std::nullopt;
  return position_after(text, *locator.end());
}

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
