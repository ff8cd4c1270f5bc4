// The argument reader of the command table.  A call's arguments are one JSON
// object; each parameter is read from its top-level key (camelCase) and
// converted by the rules below.  Every failure is a reason text in the
// wording of the JSON reader ("invalid type: string \"x\", expected u32",
// "missing field `time_secs`", "invalid length 1, expected struct
// LearnTransitionMarker with 2 elements"), which the command table wraps
// into "invalid args `{key}` for command `{command}`: {reason}".
//
// Conversions: integers need JSON integers in range (7.0 is not an
// integer); floats take any JSON number, and 32-bit floats only one that
// does not round to infinity (1e39 is out of range); texts need strings; paths need
// strings without a NUL character (the operating system would cut the path
// there); a Json parameter takes any value; lists need arrays;
// std::optional<T> takes null as none; records
// (types with a Fields table) come from an object by key or from an array of
// their fields in table order.  A key given twice anywhere under a
// top-level key makes that key unreadable.
//
// Thread rules: an Args is immutable once made and may be read from any
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_number_list.h"

namespace desktop::commands {

using Json = platform::json::Json;

// The JSON reader's words for values that do not fit (platform/json.h),
// with a text value cut short as platform::unicode::excerpt does, so that
// an error about a 10 MB argument stays a line.
using platform::json::describe_value;
std::string invalid_type(const Json& v, std::string_view expected);
std::string invalid_value(const Json& v, std::string_view expected);

// Reads a JSON value as T; specialised for every parameter type.
template <class T>
struct ArgType;

template <>
struct ArgType<std::string> {
  static std::expected<std::string, std::string> read(const Json& v);
};
template <>
struct ArgType<bool> {
  static std::expected<bool, std::string> read(const Json& v);
};
template <>
struct ArgType<double> {
  static std::expected<double, std::string> read(const Json& v);
};
template <>
struct ArgType<float> {
  static std::expected<float, std::string> read(const Json& v);
};
template <>
struct ArgType<std::int64_t> {
  static std::expected<std::int64_t, std::string> read(const Json& v);
};
template <>
struct ArgType<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const Json& v);
};
template <>
struct ArgType<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const Json& v);
};
template <>
struct ArgType<std::filesystem::path> {
  static std::expected<std::filesystem::path, std::string> read(const Json& v);
};
// Any JSON value, taken as it is (a required key must still be present;
// null counts as present).
template <>
struct ArgType<Json> {
  static std::expected<Json, std::string> read(const Json& v) { return v; }
};

template <class T>
struct ArgType<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = ArgType<T>::read(v);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

// A list reads a number list (platform/json_number_list.h) in place, each
// number as the element an ordinary array holds there.
template <class T>
struct ArgType<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& v) {
    std::vector<T> out;
    const auto add = [&out](const Json& e) -> std::expected<void, std::string> {
      auto item = ArgType<T>::read(e);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
      return {};
    };
    if (const auto list = platform::json::NumberList::of(v)) {
      out.reserve(list->size());
      for (std::size_t i = 0; i < list->size(); ++i) {
        if (auto added = add(list->at(i)); !added) return std::unexpected(std::move(added.error()));
      }
      return out;
    }
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    out.reserve(v.size());
    for (const Json& e : v) {
      if (auto added = add(e); !added) return std::unexpected(std::move(added.error()));
    }
    return out;
  }
};

using platform::json::is_optional_v;

// Whether ArgType<T> reads a number list in place; every other reader is
// given the ordinary array the list stands for.
template <class T>
inline constexpr bool reads_number_lists_v = false;
template <class T>
inline constexpr bool reads_number_lists_v<std::vector<T>> = true;
template <class T>
inline constexpr bool reads_number_lists_v<std::optional<T>> = reads_number_lists_v<T>;

// Argument records are records with a table (platform/json_record.h).  In
// the object form a std::optional field may be absent or null; any other
// field is required.  In the array form every field needs an element (null
// for a std::optional left out), but for a table that sets
// `fewest_array_elements`: std::optional fields past that many may be left
// off the end of the array.  The table's name is the record's name in the
// reasons ("expected struct {name} with 2 elements").
using platform::json::Field;
using platform::json::Fields;

namespace detail {

// "invalid length {n}, expected struct {name} with {count} elements".
std::string too_short(std::size_t n, std::string_view name, std::size_t count);
// "invalid length {n}, expected fewer elements in array".
std::string too_long(std::size_t n);
// "missing field `{key}`".
std::string missing_field(std::string_view key);

template <class R, class M>
std::expected<void, std::string> read_object_field(const Json& object, const Field<R, M>& f, R& out) {
  const auto it = object.find(f.key);
  if (it == object.end()) {
    if (is_optional_v<M>) return {};
    return std::unexpected(missing_field(f.key));
  }
  auto v = ArgType<M>::read(*it);
  if (!v) return std::unexpected(std::move(v.error()));
  out.*f.member = std::move(*v);
  return {};
}

// The fewest elements of R's array form: all its fields, unless its table
// lets trailing optional fields be left out.
template <class R, std::size_t count>
constexpr std::size_t fewest_array_elements() {
  if constexpr (requires { Fields<R>::fewest_array_elements; }) {
    return Fields<R>::fewest_array_elements;
  } else {
    return count;
  }
}

template <class R, class M>
std::expected<void, std::string> read_array_field(const Json& array, std::size_t index, const Field<R, M>& f,
                                                  R& out, std::string_view name, std::size_t count,
                                                  std::size_t fewest) {
  if (index >= array.size()) {
    if (is_optional_v<M> && array.size() >= fewest) return {};
    return std::unexpected(too_short(array.size(), name, count));
  }
  auto v = ArgType<M>::read(array[index]);
  if (!v) return std::unexpected(std::move(v.error()));
  out.*f.member = std::move(*v);
  return {};
}

}  // namespace detail

template <platform::json::Record R>
struct ArgType<R> {
  static std::expected<R, std::string> read(const Json& v) {
    constexpr std::string_view name = Fields<R>::name;
    constexpr auto& fields = Fields<R>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    R out{};
    std::expected<void, std::string> status;
    if (v.is_object()) {
      // Fields in table order; the first failure wins.
      std::apply([&](const auto&... f) { ((status = detail::read_object_field(v, f, out)) && ...); }, fields);
    } else if (v.is_array()) {
      std::apply(
          [&](const auto&... f) {
            std::size_t i = 0;
            ((status = detail::read_array_field(v, i++, f, out, name, count,
                                                detail::fewest_array_elements<R, count>())) &&
             ...);
          },
          fields);
      if (status && v.size() > count) status = std::unexpected(detail::too_long(v.size()));
    } else {
      status = std::unexpected(invalid_type(v, "struct " + std::string(name)));
    }
    if (!status) return std::unexpected(std::move(status.error()));
    return out;
  }
};

// "invalid args `{key}` for command `{command}`: {reason}".
std::string args_error(std::string_view key, std::string_view command, std::string_view reason);

// The argument object of one call.
class Args {
 public:
  // No arguments: every key is absent.
  Args() = default;
  // Arguments already parsed; nothing is known of repeated keys.
  explicit Args(Json value);
  // Frees the value through platform::json::release: a call may carry
  // hundreds of thousands of samples.
  ~Args();
  Args(const Args&) = default;
  Args(Args&&) = default;
  Args& operator=(const Args&) = default;
  Args& operator=(Args&&) = default;

  // Parses the call's argument text, noting repeated keys.  Never fails:
  // text that is not JSON is reported when the first key is read.  A long
  // array of numbers under a key is kept as a number list
  // (platform/json_number_list.h): every reader still sees the values an
  // ordinary array holds, and a list of numbers is read from it without a
  // node per number.
  static Args parse(std::string_view text);
  // The argument object under the key `member` of a parsed request, with
  // the repeated keys found inside it.  Takes the value out of the request
  // rather than copying it.
  static Args from_member(platform::json::Parsed&& request, std::string_view member);

  // Reads the top-level key as T for the named command.  Absent (or null
  // for std::optional T): an optional T is none, any other T fails with the
  // reason "command {command} missing required key {key}".  Argument text
  // that did not parse, or a value that is not an object, fails every key;
  // a key given twice (or holding a key given twice) fails that key.
  template <class T>
  std::expected<T, std::string> get(std::string_view command, std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(args_error(key, command, value.error()));
    if (*value == nullptr) {
      if constexpr (is_optional_v<T>) {
        return T{};
      } else {
        return std::unexpected(args_error(key, command, missing_key(command, key)));
      }
    }
    auto read = read_value<T>(**value);
    if (!read) return std::unexpected(args_error(key, command, read.error()));
    return std::move(*read);
  }

 private:
  // The value under key, nullptr when absent; or the reason it is unreadable.
  std::expected<const Json*, std::string> find(std::string_view key) const;
  static std::string missing_key(std::string_view command, std::string_view key);
  // v read as T; a number list as the ordinary array it stands for, unless
  // T's reader reads lists in place.
  template <class T>
  static std::expected<T, std::string> read_value(const Json& v) {
    if constexpr (!reads_number_lists_v<T>) {
      if (const auto list = platform::json::NumberList::of(v)) return ArgType<T>::read(list->expanded());
    }
    return ArgType<T>::read(v);
  }
  // Spoils the top-level key of each repeat that lies under the argument
  // object, which is the root (depth 0) or the root's `member` (depth 1).
  void note_duplicates(const platform::json::Parsed& parsed, std::size_t depth, std::string_view member = {});

  Json value_ = Json::object();
  std::optional<std::string> failure_;                     // why the text was not an argument object
  std::map<std::string, std::string, std::less<>> spoilt_;  // top-level key -> "duplicate field `x`"
};

}  // namespace desktop::commands
