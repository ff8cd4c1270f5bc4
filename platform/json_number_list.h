// Long arrays of numbers held compactly.  A number list is one value that
// stands for an array of JSON numbers: each number keeps its type (unsigned
// or signed integer, or double) and its eight bytes, instead of being a
// node of its own that must be made, read and freed.  A call's argument
// may carry hundreds of thousands of samples, and making, reading and
// freeing their nodes costs nearly as much as reading their digits.
//
// parse_keeping_number_lists makes them.  A reader that knows them reads
// each number through NumberList::at and gets the very value an ordinary
// array holds there; any other reader must be given expanded(), the
// ordinary array.  To everything else (dump, size(), indexing, comparison)
// a number list is a binary value, not an array.
//
// Thread rules: parse_keeping_number_lists and NumberList are pure and
// safe from any thread; a NumberListWriter is used by one thread at a time.
// A NumberList views the value it came from and must not outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace platform::json {

// Arrays of fewer numbers than this stay ordinary arrays: a list saves
// nothing on a few numbers.
inline constexpr std::size_t kNumberListFrom = 64;

// Parses text as parse_noting_duplicates does (the same values, refusals,
// messages and repeated keys), except that an array of kNumberListFrom or
// more numbers and nothing else that is the value of a member of the root
// object is kept as a number list.
std::expected<Parsed, std::string> parse_keeping_number_lists(std::string_view text);

// The numbers of a number list value.
class NumberList {
 public:
  // The list that v holds; none when v is no number list.
  static std::optional<NumberList> of(const Json& v);

  std::size_t size() const { return count_; }
  // The i-th number (i < size()) as the reader made it: the same type and
  // value as element i of expanded().
  Json at(std::size_t i) const;
  // The ordinary array the list stands for.
  Json expanded() const;

 private:
  NumberList(const std::uint8_t* bytes, std::size_t count) : bytes_(bytes), count_(count) {}

  const std::uint8_t* bytes_;
  std::size_t count_;
};

// Fills a number list of a length known beforehand, one number at each
// place; a place never set holds the double 0.0.
class NumberListWriter {
 public:
  explicit NumberListWriter(std::size_t count);

  // Sets the number at place i (i < the count) to v, with v's type.
  void set(std::size_t i, std::uint64_t v) { put(i, Json::value_t::number_unsigned, v); }
  void set(std::size_t i, std::int64_t v) { put(i, Json::value_t::number_integer, v); }
  void set(std::size_t i, double v) { put(i, Json::value_t::number_float, v); }

  // The list as a value; the writer is left empty.
  Json take();

 private:
  template <class V>
  void put(std::size_t i, Json::value_t type, V v) {
    static_assert(sizeof(V) == kPayload);
    std::memcpy(bytes_.data() + i * kPayload, &v, kPayload);
    bytes_[count_ * kPayload + i] = static_cast<std::uint8_t>(type);
  }

  static constexpr std::size_t kPayload = 8;

  std::size_t count_;
  std::vector<std::uint8_t> bytes_;  // count_ payloads, then count_ type bytes
};

}  // namespace platform::json
