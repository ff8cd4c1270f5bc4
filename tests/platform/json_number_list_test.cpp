// Number lists: the reader keeps long arrays of numbers under the root's
// members as one compact value, and that value must stand for exactly the
// array the ordinary reading makes (types, values to the bit, refusals,
// repeated keys).
#include "platform/json_number_list.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace {

using platform::json::Json;
using platform::json::kNumberListFrom;
using platform::json::NumberList;

// The first place where a and b differ in type or value (a double by its
// bits, so -0.0 is not 0.0), or "" when they are the same.
std::string difference(const Json& a, const Json& b, const std::string& at = "") {
  if (a.type() != b.type()) return at + ": type " + a.type_name() + " against " + b.type_name();
  if (a.is_number_float()) {
    const auto x = std::bit_cast<std::uint64_t>(a.get<double>());
    const auto y = std::bit_cast<std::uint64_t>(b.get<double>());
    return x == y ? "" : at + ": " + a.dump() + " against " + b.dump();
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return at + ": sizes differ";
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (auto d = difference(a[i], b[i], at + "/" + std::to_string(i)); !d.empty()) return d;
    }
    return "";
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return at + ": sizes differ";
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key()) return at + ": key " + x.key() + " against " + y.key();
      if (auto d = difference(*x, *y, at + "/" + x.key()); !d.empty()) return d;
    }
    return "";
  }
  return a == b ? "" : at + ": " + a.dump() + " against " + b.dump();
}

// v with every number list made the ordinary array it stands for.
Json without_lists(const Json& v) {
  if (const auto list = NumberList::of(v)) return list->expanded();
  if (!v.is_object()) return v;
  Json out = Json::object();
  for (const auto& [key, member] : v.items()) out[key] = without_lists(member);
  return out;
}

// n numbers, each "0.5", separated by commas.
std::string padding(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "0.5" : ",0.5";
  return out;
}

// Reads text both ways and checks that they agree in every respect, and
// with the library's own parser, whose conversions are not ours; returns
// the value read with lists.
Json read_both_ways(const std::string& text) {
  std::optional<Json> library;
  try {
    library = Json::parse(text);
  } catch (const Json::exception&) {
  }
  const auto ordinary = platform::json::parse_noting_duplicates(text);
  const auto listed = platform::json::parse_keeping_number_lists(text);
  EXPECT_EQ(listed.has_value(), library.has_value());
  EXPECT_EQ(listed.has_value(), ordinary.has_value());
  if (!ordinary || !listed || !library) {
    if (!ordinary && !listed) {
      EXPECT_EQ(listed.error(), ordinary.error());
    }
    return Json();
  }
  EXPECT_EQ(difference(without_lists(listed->value), *library), "");
  EXPECT_EQ(difference(without_lists(listed->value), ordinary->value), "");
  EXPECT_EQ(listed->duplicates.size(), ordinary->duplicates.size());
  for (std::size_t i = 0; i < std::min(listed->duplicates.size(), ordinary->duplicates.size()); ++i) {
    EXPECT_EQ(listed->duplicates[i].key, ordinary->duplicates[i].key);
    EXPECT_EQ(listed->path(listed->duplicates[i]), ordinary->path(ordinary->duplicates[i]));
  }
  return listed->value;
}

// Each number, put amid a long array under a key of the root, is held by
// the list as the ordinary array holds it: its type (unsigned, signed,
// double) and its value to the bit, whichever way it was converted.
TEST(NumberLists, HoldEachNumberAsTheOrdinaryArrayDoes) {
  struct Case {
    std::string number;
    bool listed;  // false: only the library's parser reads the text, and it makes no lists
  };
  const Case cases[] = {
      {"0", true},
      {"-0", true},  // a signed integer 0
      {"0.0", true},
      {"-0.0", true},
      {"-0e400", true},
      {"0e-400", true},
      {"1", true},
      {"-1", true},
      {"1234567890123456789", true},
      {"12345678901234567890", true},  // 20 digits, still an unsigned integer
      {"18446744073709551615", true},
      {"18446744073709551616", true},  // too large: a double
      {"-9223372036854775808", true},
      {"-9223372036854775809", true},
      {"123456789012345678901234567890", true},
      {"9007199254740993", true},
      {"9007199254740993.0", true},  // 2^53 + 1 as a double: rounds to even
      {"0.1", true},
      {"0.12345679", true},
      {"-0.30000001192092896", true},
      {"0.1000000000000000055511151231257827", true},
      {"0.00000000000000000000000000000000000000000000000000000000000001", true},
      {"0." + std::string(400, '3'), true},
      {"-" + std::string(300, '7') + "." + std::string(300, '1'), true},
      {"1e22", true},
      {"1e23", true},
      {"1.5e-22", true},
      {"1.5e-23", true},
      {"1E+2", true},
      {"2e-3", true},
      {"1.2345e-05", true},
      {"3.4028235e38", true},
      {"1e39", true},
      {"-3.4028236e38", true},
      {"1.7976931348623157e308", true},
      {"2.2250738585072014e-308", true},
      {"4.9406564584124654e-324", true},  // the least denormal
      {"2.225073858507201e-308", true},   // the largest denormal
      {"1e-400", false},                  // underflows: the library judges
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string array = "[" + padding(40) + "," + c.number + "," + padding(40) + "]";
    const Json value = read_both_ways(R"({"rate":48000,"k":)" + array + "}");
    EXPECT_EQ(NumberList::of(value["k"]).has_value(), c.listed);
    EXPECT_EQ(NumberList::of(value["rate"]), std::nullopt);
  }
}

// A list refuses what the ordinary reading refuses, with its message.
TEST(NumberLists, RefuseWhatTheOrdinaryReadingRefuses) {
  const std::string bad[] = {"01",
                             "-01",
                             "00",
                             "1.",
                             ".5",
                             "1e",
                             "1e+",
                             "+1",
                             "--1",
                             "-",
                             "1.e5",
                             "0x10",
                             "1 2",
                             "",
                             "1e400",
                             "-1e400",
                             "1" + std::string(400, '0'),
                             "nul",
                             "1,]"};
  for (const std::string& number : bad) {
    SCOPED_TRACE(number);
    const std::string text = R"({"k":[)" + padding(40) + "," + number + "," + padding(40) + "]}";
    EXPECT_FALSE(platform::json::parse_keeping_number_lists(text));
    read_both_ways(text);
  }
}

// Only a long array of numbers and nothing else, as the value of a member
// of the root object, becomes a list; everything else reads as it always
// did, repeated keys included.
TEST(NumberLists, OnlyLongArraysOfNumbersUnderTheRootBecomeLists) {
  const std::string enough = "[" + padding(kNumberListFrom) + "]";
  const std::string too_few = "[" + padding(kNumberListFrom - 1) + "]";
  struct Case {
    std::string text;
    bool listed;  // whether "k" of the root holds a list
  };
  const Case cases[] = {
      {R"({"k":)" + enough + "}", true},
      {R"({"k":)" + too_few + "}", false},
      {R"({"k":[]})", false},
      {R"({"k":[ 1 ,)" + padding(kNumberListFrom) + " ,\t-0.0\n,2E2 ]}", true},
      // Anything but a number anywhere in it.
      {R"({"k":[true,)" + padding(kNumberListFrom) + "]}", false},
      {R"({"k":[)" + padding(kNumberListFrom) + ",null," + padding(10) + "]}", false},
      {R"({"k":[)" + padding(kNumberListFrom) + R"(,"x"]})", false},
      {R"({"k":[)" + padding(kNumberListFrom) + ",[2]]}", false},
      {R"({"k":[)" + padding(kNumberListFrom) + R"(,{"a":1,"a":2}]})", false},
      // Deeper than a member of the root.
      {R"({"k":[)" + enough + "]}", false},
      {R"({"o":{"k":)" + enough + "}}", false},
      {"[" + enough + "]", false},
      {enough, false},
      // A repeated key: the last value wins, a list or not, and is noted.
      {R"({"k":[1],"k":)" + enough + "}", true},
      {R"({"k":)" + enough + R"(,"k":[1]})", false},
      {R"({"k":)" + enough + R"(,"k":[)" + padding(kNumberListFrom) + ",7]}", true},
      // Repeats inside objects inside arrays beside a list.
      {R"({"a":[{"x":1,"x":2},[{"y":{"z":0,"z":1}}]],"k":)" + enough + R"(,"b":{"k":)" + enough + R"(,"k":2}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const Json value = read_both_ways(c.text);
    const bool listed = value.is_object() && value.contains("k") && NumberList::of(value["k"]).has_value();
    EXPECT_EQ(listed, c.listed);
  }
}

}  // namespace
