// JSON values as Corvane reads and writes them, over nlohmann::json.
//
// Records are ordered_json objects, so their keys keep the order in which
// they were added (the record's field order).  Floats that are not finite
// are written as null, and 32-bit floats in the shortest decimal form that
// reads back as the same float (0.1f is written 0.1, not
// 0.10000000149011612).  Text that is not valid UTF-8 is written with each
// ill-formed sequence replaced by U+FFFD.
//
// Thread rules: every function here is pure and safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::json {

using Json = nlohmann::ordered_json;

// A 64-bit float as a JSON number; null when it is NaN or infinite.
Json number(double v);
// A 32-bit float as the JSON number of its shortest decimal form; null when
// it is NaN or infinite.
Json number(float v);
// An array of 32-bit floats, each as number(float).
Json numbers(std::span<const float> values);

// Text as a JSON string, every ill-formed UTF-8 sequence replaced by U+FFFD.
Json text(std::string_view utf8);
// A path's bytes as text(), the way paths are shown to the page.
Json path_text(const std::filesystem::path& path);

// Compact output (no blanks), and pretty output with two-space indentation
// and no final line feed.  Neither throws: ill-formed UTF-8 left in a
// string is replaced by U+FFFD.
std::string dump(const Json& value);
std::string dump_pretty(const Json& value);

// Where a key appeared twice in one object: the keys (or array indices, in
// decimal) leading from the root to that object, and the repeated key.
struct DuplicateKey {
  std::vector<std::string> path;
  std::string key;
};

struct Parsed {
  Json value;
  std::vector<DuplicateKey> duplicates;  // in the order they were met
};

// Parses text as one JSON value, noting every key that appears twice in the
// same object (the value then holds the last one given).  The error is the
// parser's message.  Never throws.
std::expected<Parsed, std::string> parse_noting_duplicates(std::string_view text);

}  // namespace platform::json
