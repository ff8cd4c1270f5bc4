// Reading parsed JSON into typed values, records by their field tables
// (platform/json_record.h), in the wording of a strict JSON reader.  The
// session document and the command table's arguments are read by it; each
// format derives its reader from StrictReader and adds its own types.
//
// A fault is one of:
//   "invalid type: {value}, expected {what}"    a value of another JSON type
//   "invalid value: {value}, expected {what}"   an integer out of its type's
//                                               range, or a 32-bit float that
//                                               would round to infinity
//   "missing field `{key}`"
//   "invalid length {n}, expected struct {name} with {count} elements"
//   "invalid length {n}, expected fewer elements in array"
//   "duplicate field `{key}`"                   a field of a record given twice
//                                               in its object (only when the
//                                               reader was given the repeats)
// where {value} is describe_value (platform/json.h) of the reader's
// shown(value), and {what} is "a string", "a boolean", "f64", "f32",
// "i64", "u64", "u32", "u16", "a sequence" (std::vector) or
// "struct {name}" (a record); for a float out of range it is the reader's
// kFloatRange.  Each fault carries the path of the value it lies in, which
// end_of_value (platform/json.h) turns into a place in the text.
//
// Records come from an object by key, in table order, the first fault
// winning; or from an array of their fields' values in table order.  A
// Field of a std::optional and a FieldDefaulted may be left out of an
// object, and then keep the record's default.  In the array form every
// field needs an element (null for a std::optional left out), unless the
// table sets `fewest_array_elements`, or else the reader sets
// kTrailingFieldsMayBeLeftOff (which counts as through_last_required of
// every table): fields that may be left out may then be left off the end of
// an array at least that long.  Integers need JSON
// integers in range (7.0 is not an integer); floats take any JSON number;
// std::optional takes null as none.
//
// Thread rules: a reader is used by one thread at a time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/float_range.h"
#include "platform/json.h"

namespace platform::json {

// A fault of a strict reader: its text, and the keys and decimal array
// indices from the root to the value it lies in.
struct StrictFault {
  std::string message;
  std::vector<std::string> path;
};
using StrictStatus = std::expected<void, StrictFault>;

// Whether a field may be left out of a record's object.
template <class R, class M>
constexpr bool may_be_left_out(const Field<R, M>&) {
  return is_optional_v<M>;
}
template <class R, class M>
constexpr bool may_be_left_out(const FieldDefaulted<R, M>&) {
  return true;
}

// The fields of a table up to the last one that must be given: the fewest
// elements of an array form whose fields past them may all be left out.
template <class... F>
constexpr std::size_t through_last_required(const std::tuple<F...>& fields) {
  std::size_t count = 0;
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((++i, count = may_be_left_out(f) ? count : i), ...); }, fields);
  return count;
}

// The reader of values of every kind the two formats share.  Self derives
// from StrictReader<Self>, says `using StrictReader<Self>::read;` and adds
// read overloads for its own types; every value inside a record, list or
// optional is read through Self, so its overloads serve at any depth.  Self
// may hide shown(v), the value as a fault's text describes it, may set
// kTrailingFieldsMayBeLeftOff (true) for the array rule above, and sets
// kFloatRange, the {what} of a float out of range.
template <class Self>
class StrictReader {
 public:
  // A reader that knows no repeated keys.
  StrictReader() = default;
  // A reader that refuses the repeated fields of parsed's records.
  explicit StrictReader(const Parsed& parsed) {
    for (const auto& d : parsed.duplicates) repeats_.push_back({parsed.path(d), d.key});
  }

  StrictStatus read(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return {};
  }

  StrictStatus read(const Json& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return {};
  }

  StrictStatus read(const Json& v, double& out) {
    if (!v.is_number()) return invalid_type(v, "f64");
    out = v.get<double>();
    return {};
  }

  // A number that rounds to infinity is no 32-bit float at all, and could
  // not be written back.
  StrictStatus read(const Json& v, float& out) {
    if (!v.is_number()) return invalid_type(v, "f32");
    const double d = v.get<double>();
    if (std::abs(d) >= kFloatOverflow) return invalid_value(v, Self::kFloatRange);
    out = static_cast<float>(d);
    return {};
  }

  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) StrictStatus read(const Json& v, T& out) {
    constexpr std::string_view name = integer_name<T>();
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, name);
      out = static_cast<T>(u);
      return {};
    }
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // The parser gives negatives only as signed, and "-0" as a signed 0,
        // which is still in range.
        if (i != 0) return invalid_value(v, name);
      } else if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return invalid_value(v, name);
      }
      out = static_cast<T>(i);
      return {};
    }
    return invalid_type(v, name);
  }

  template <class T>
  StrictStatus read(const Json& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    T value{};
    if (auto s = self().read(v, value); !s) return s;
    out = std::move(value);
    return {};
  }

  template <class T>
  StrictStatus read(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto s = read_element(v[i], i, out); !s) return s;
    }
    return {};
  }

  template <Record R>
  StrictStatus read(const Json& v, R& out) {
    constexpr auto& fields = Fields<R>::fields;
    StrictStatus status;
    if (v.is_object()) {
      if (auto repeated = repeated_field(fields)) return fail("duplicate field `" + *repeated + "`");
      std::apply([&](const auto&... f) { ((status = read_by_key(v, f, out)) && ...); }, fields);
    } else if (v.is_array()) {
      std::size_t i = 0;
      std::apply([&](const auto&... f) { ((status = read_by_position(v, i++, f, out)) && ...); }, fields);
      if (status && v.size() > field_count<R>()) {
        status = fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
      }
    } else {
      status = invalid_type(v, "struct " + std::string(Fields<R>::name));
    }
    return status;
  }

  // The value as a fault's text describes it.
  static const Json& shown(const Json& v) { return v; }

 protected:
  // Reads v as element i of a list into a fresh T appended to out.
  template <class T>
  StrictStatus read_element(const Json& v, std::size_t i, std::vector<T>& out) {
    path_.emplace_back(i);
    T item{};
    auto s = self().read(v, item);
    path_.pop_back();
    if (!s) return s;
    out.push_back(std::move(item));
    return {};
  }

  // Reads v, the value under `step` (a key or an index) of the value being
  // read, into out.
  template <class Key, class T>
  StrictStatus read_at(Key step, const Json& v, T& out) {
    path_.emplace_back(step);
    auto s = self().read(v, out);
    path_.pop_back();
    return s;
  }

  std::unexpected<StrictFault> fail(std::string message) const {
    return std::unexpected(StrictFault{std::move(message), path()});
  }
  std::unexpected<StrictFault> invalid_type(const Json& v, std::string_view expected) const {
    return fail(platform::json::invalid_type(Self::shown(v), expected));
  }
  std::unexpected<StrictFault> invalid_value(const Json& v, std::string_view expected) const {
    return fail(platform::json::invalid_value(Self::shown(v), expected));
  }

 private:
  // One step from the root: a key, or an array index.
  using Step = std::variant<std::string_view, std::size_t>;

  template <class T>
  static constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  }

  template <class R>
  static constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::fields)>>;
  }

  template <class R>
  static constexpr std::size_t fewest_array_elements() {
    if constexpr (requires { Fields<R>::fewest_array_elements; }) {
      return Fields<R>::fewest_array_elements;
    } else if constexpr (requires { requires Self::kTrailingFieldsMayBeLeftOff; }) {
      return through_last_required(Fields<R>::fields);
    } else {
      return field_count<R>();
    }
  }

  template <class R, class F>
  StrictStatus read_by_key(const Json& object, const F& f, R& out) {
    const auto it = object.find(f.key);
    if (it == object.end()) {
      if (may_be_left_out(f)) return {};
      return fail("missing field `" + std::string(f.key) + "`");
    }
    return read_at(f.key, *it, out.*f.member);
  }

  template <class R, class F>
  StrictStatus read_by_position(const Json& array, std::size_t index, const F& f, R& out) {
    if (index >= array.size()) {
      if (may_be_left_out(f) && array.size() >= fewest_array_elements<R>()) return {};
      return fail("invalid length " + std::to_string(array.size()) + ", expected struct " +
                  std::string(Fields<R>::name) + " with " + std::to_string(field_count<R>()) + " elements");
    }
    return read_at(index, array[index], out.*f.member);
  }

  // A field of the record being read that its object gives twice.
  template <class Table>
  std::optional<std::string> repeated_field(const Table& fields) const {
    for (const auto& r : repeats_) {
      if (!is_here(r.object)) continue;
      bool is_field = false;
      std::apply([&](const auto&... f) { ((is_field = is_field || f.key == r.key), ...); }, fields);
      if (is_field) return r.key;
    }
    return std::nullopt;
  }

  // Whether object, a path from the root, is the path of the value being read.
  bool is_here(const std::vector<std::string>& object) const {
    if (object.size() != path_.size()) return false;
    for (std::size_t i = 0; i < object.size(); ++i) {
      if (object[i] != step_text(path_[i])) return false;
    }
    return true;
  }

  static std::string step_text(const Step& step) {
    if (const auto* key = std::get_if<std::string_view>(&step)) return std::string(*key);
    return std::to_string(std::get<std::size_t>(step));
  }

  std::vector<std::string> path() const {
    std::vector<std::string> out;
    out.reserve(path_.size());
    for (const Step& step : path_) out.push_back(step_text(step));
    return out;
  }

  Self& self() { return static_cast<Self&>(*this); }

  struct Repeat {
    std::vector<std::string> object;
    std::string key;
  };
  std::vector<Repeat> repeats_;
  // Keys view the tables' keys or the value being read, which outlive a read.
  std::vector<Step> path_;
};

}  // namespace platform::json
