// The argument reader of the command table.  A call's arguments are one JSON
// object; each parameter is read from its top-level key (camelCase) and
// converted by the rules below.  Every failure is a reason text in the
// wording of the strict JSON reader (platform/json_strict_reader.h):
// "invalid type: string \"x\", expected u32", "missing field `time_secs`",
// "invalid length 1, expected struct LearnTransitionMarker with 2
// elements", which the command table wraps into "invalid args `{key}` for
// command `{command}`: {reason}".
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

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_number_list.h"
#include "platform/json_strict_reader.h"

namespace desktop::commands {

using Json = platform::json::Json;

// The JSON reader's words for values that do not fit (platform/json.h),
// with a text value cut short as platform::unicode::excerpt does, so that
// an error about a 10 MB argument stays a line.
using platform::json::describe_value;
std::string invalid_type(const Json& v, std::string_view expected);
std::string invalid_value(const Json& v, std::string_view expected);

// The reader of parameter values: the strict reader of
// platform/json_strict_reader.h, with a text value in a reason cut short,
// paths, any JSON value, and lists read from number lists in place.
class ArgReader : public platform::json::StrictReader<ArgReader> {
 public:
  using StrictReader::read;

  static constexpr std::string_view kFloatRange = "f32";

  static Json shown(const Json& v);

  // The system would end the path at the NUL and act on a different file.
  platform::json::StrictStatus read(const Json& v, std::filesystem::path& out);
  // Any JSON value, taken as it is.
  platform::json::StrictStatus read(const Json& v, Json& out) {
    out = v;
    return {};
  }

  // A list reads a number list (platform/json_number_list.h) in place, each
  // number as the element an ordinary array holds there.
  template <class T>
  platform::json::StrictStatus read(const Json& v, std::vector<T>& out) {
    const auto list = platform::json::NumberList::of(v);
    if (!list) return StrictReader::read(v, out);
    out.clear();
    out.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (auto s = read_element(list->at(i), i, out); !s) return s;
    }
    return {};
  }
};

// Argument records are records with a table (platform/json_record.h).  In
// the object form a std::optional field may be absent or null; any other
// field is required.  In the array form every field needs an element (null
// for a std::optional left out), but for a table that sets
// `fewest_array_elements`: std::optional fields past that many may be left
// off the end of the array.  The table's name is the record's name in the
// reasons ("expected struct {name} with 2 elements").
using platform::json::Field;
using platform::json::Fields;
using platform::json::is_optional_v;

// Whether ArgReader reads a T from a number list in place; every other T is
// read from the ordinary array the list stands for.
template <class T>
inline constexpr bool reads_number_lists_v = false;
template <class T>
inline constexpr bool reads_number_lists_v<std::vector<T>> = true;
template <class T>
inline constexpr bool reads_number_lists_v<std::optional<T>> = reads_number_lists_v<T>;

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
      if (const auto list = platform::json::NumberList::of(v)) return read_value<T>(list->expanded());
    }
    T out{};
    if (auto read = ArgReader{}.read(v, out); !read) return std::unexpected(std::move(read.error().message));
    return out;
  }
  // Spoils the top-level key of each repeat that lies under the argument
  // object, which is the root (depth 0) or the root's `member` (depth 1).
  void note_duplicates(const platform::json::Parsed& parsed, std::size_t depth, std::string_view member = {});

  Json value_ = Json::object();
  std::optional<std::string> failure_;                      // why the text was not an argument object
  std::map<std::string, std::string, std::less<>> spoilt_;  // top-level key -> "duplicate field `x`"
};

}  // namespace desktop::commands
