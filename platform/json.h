// JSON values as Corvane reads and writes them, over nlohmann::json.
//
// Records are ordered_json objects, so their keys keep the order in which
// they were added (the record's field order).  Floats that are not finite
// are written as null.  Every float is written in the shortest decimal form
// that reads back as the same value: a 64-bit float as a 64-bit one, and a
// 32-bit float made with number(float) as a 32-bit one (0.1f is written 0.1,
// not 0.10000000149011612).  The notation is the common one of JSON
// printers: plain decimals with at least one digit after the point
// ("1.0", "0.0001", "1000000000000000.0") while the decimal exponent lies
// in -4 … 15, otherwise one digit, a fraction if any and a signed exponent
// of at least two digits ("1e-05", "1.5e+16").  Text that is not valid
// UTF-8 is written with each ill-formed sequence replaced by U+FFFD.  A record with a field table
// (platform/json_record.h) converts with to_json and from_json below.
//
// Parsing refuses arrays and objects nested deeper than kMaxDepth, so that
// no value read from outside is too deep for the library's recursive copy,
// comparison and output.
//
// Thread rules: every function here is pure and safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_record.h"

namespace platform::json {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that parsing accepts: the root
// array or object is level 1.
inline constexpr std::size_t kMaxDepth = 512;

// A 64-bit float as a JSON number; null when it is NaN or infinite.
Json number(double v);
// A 32-bit float as the JSON number of its shortest decimal form; null when
// it is NaN or infinite.
Json number(float v);
// An array of 32-bit floats, each as number(float).
Json numbers(std::span<const float> values);
// The same array as numbers(values) to dump() and dump_pretty(), which
// write it byte for byte as they write numbers(values), made and written
// in a fraction of the time for long arrays: the value holds the floats
// themselves, as one binary value of a subtype of its own, and each one's
// text is written only when the value is dumped.  For values that go no
// further than those two functions, as a command's answer does: to all else
// (the library's own dump, size(), indexing, comparison with numbers()) it
// is a binary value, not an array.
Json float_array(std::span<const float> values);

// A value that dump() writes as compact, JSON text already written (a long
// list of records put together with append_text, say), byte for byte, so
// that a long answer is not built as a value first; dump_pretty() writes
// what compact reads as.  compact must be one valid compact JSON value.  To
// all else (the library's own dump, size(), comparison) it is a binary
// value of a subtype of its own, as float_array's value is.
Json prewritten(std::string_view compact);

// Text as a JSON string, every ill-formed UTF-8 sequence replaced by U+FFFD.
Json text(std::string_view utf8);
// A path's bytes as text(), the way paths are shown to the page.
Json path_text(const std::filesystem::path& path);

// Compact output (no blanks), and pretty output with two-space indentation
// and no final line feed.  Neither throws: ill-formed UTF-8 left in a
// string is replaced by U+FFFD.
std::string dump(const Json& value);
std::string dump_pretty(const Json& value);

// Frees what value holds and leaves it null, children before their
// containers, without recursion.  The same as letting it go out of scope,
// only quicker for long arrays: the library's own destructor moves every
// element of a container once more before freeing it.
void release(Json& value);

// The JSON reader's words for a value that does not fit what a reader
// expected: `string "x"`, `integer `5``, `floating point `7.0`` (the
// shortest form, with a point or an exponent), `boolean `true``, `null`,
// `map`, `sequence`.
std::string describe_value(const Json& value);
// "invalid type: {describe_value}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {describe_value}, expected {expected}".
std::string invalid_value(const Json& value, std::string_view expected);

// Parses text as one JSON value; a key given twice keeps its last value.
// The error is the parser's message, which gives the line and column of
// the failure, or "nested deeper than 512 levels".  Never throws.
std::expected<Json, std::string> parse(std::string_view text);

// Marks the parent of a path step in the root value.
inline constexpr std::size_t kRoot = static_cast<std::size_t>(-1);

// One step of a path into a parsed value: an object's key, or an array's
// index in decimal, and the step before it (an index into Parsed::steps, or
// kRoot).
struct PathStep {
  std::size_t parent = kRoot;
  std::string name;
};

// A key that appeared twice in one object.  The object is reached by the
// path whose last step is `object` (kRoot: the root object itself).
struct DuplicateKey {
  std::size_t object = kRoot;
  std::string key;
};

// A parsed value and the keys it repeated.  Paths share their steps, so the
// whole record of repeats stays within the size of the text, however many
// keys repeat and however deep.
struct Parsed {
  Json value;
  std::vector<PathStep> steps;           // each step after its parent
  std::vector<DuplicateKey> duplicates;  // in the order they were met

  // The keys (or array indices) leading from the root to the object that
  // holds d's key twice.
  std::vector<std::string> path(const DuplicateKey& d) const;
  // For every step, the step of its path at `depth` (0: the step in the root
  // value); the step itself when it lies at that depth, kRoot when it lies
  // nearer the root.  One pass over the steps.
  std::vector<std::size_t> steps_at(std::size_t depth) const;
};

// Parses text as parse() does, noting every key that appears twice in the
// same object (the value then holds the last one given).
std::expected<Parsed, std::string> parse_noting_duplicates(std::string_view text);

// A place in a text: the line (from 1) and the byte within that line (from
// 1) of the last byte of something.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Where the value at path (keys and decimal array indices from the root, as
// in Parsed::path) ends in text.  When a key repeats, the last value given
// under it counts, as in parse().  None when text holds no value there or
// is not JSON up to that value.  Never throws.
std::optional<TextPosition> end_of_value(std::string_view text, std::span<const std::string> path);

namespace detail {

// The workers behind to_json and from_json.  record points to an R whose
// table is table.
Json write(const Table& table, const void* record);
std::expected<void, std::string> read(const Table& table, const Json& value, void* record);

}  // namespace detail

// A record's JSON form, keys in table order (platform/json_record.h).
template <Record R>
Json to_json(const R& record) {
  return detail::write(detail::table_of<R>, &record);
}

// A list of records as a JSON array, in order.
template <Record R>
Json to_json(const std::vector<R>& records) {
  Json out = Json::array();
  for (const R& r : records) out.push_back(to_json(r));
  return out;
}

// Reads a record from a JSON value, by the rules of platform/json_record.h.
// Never throws.
template <Record R>
std::expected<R, std::string> from_json(const Json& value) {
  R record{};
  if (auto read = detail::read(detail::table_of<R>, value, &record); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return record;
}

}  // namespace platform::json
