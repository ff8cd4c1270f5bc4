// Field tables with nested records, optional fields that may be missing,
// number pairs and values of their own JSON form, and the refusal of
// repeated keys.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_record.h"

namespace {

// A value whose JSON form is not a table: "Off", or {"On": level}.
struct Switch {
  // An empty value stands for "Off", so a default Switch is off, while Switch{0.5} is written
  // {"On":0.5}.
  std::optional<double> on;
  bool operator==(const Switch&) const = default;
};

struct Inner {
  double a = 0.0;
  double b = 0.0;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string id;
  Inner inner;
  std::optional<Inner> spare;
  std::optional<std::pair<double, double>> range;
  Switch power;
  // Two kinds of empty stay apart here: an absent backup is written null, while a present Switch
  // without a level is written "Off".
  std::optional<Switch> backup;
  std::vector<Inner> list;
  bool operator==(const Outer&) const = default;
};

}  // namespace

// The specialization has to stand outside the unnamed namespace, which does not enclose
// platform::json, and before the code that first makes the library use it for Switch.
template <>
struct platform::json::Converter<Switch> {
  static std::string write(const Switch& s) {
    return s.on ? "{\"On\":" + platform::json::dump(platform::json::number(*s.on)) + "}" : "\"Off\"";
  }
  static std::expected<Switch, std::string> read(std::string_view text) {
    const auto value = platform::json::parse(text);
    if (value && *value == "Off") return Switch{};
    // The order of these tests matters: the lookups run only once the value is known to be an
    // object holding "On". The size check turns away an object with further keys, such as
    // {"On":1,"x":2}.
    if (value && value->is_object() && value->size() == 1 && value->contains("On") && (*value)["On"].is_number()) {
      return Switch{(*value)["On"].get<double>()};
    }
    // The error quotes the text as it was given, so the JSON string "on" keeps its quotes in the
    // message: invalid switch: "on".
    return std::unexpected("invalid switch: " + std::string(text));
  }
};

template <>
struct platform::json::Fields<Inner> {
  static constexpr std::string_view name = "inner";
  // Tuple order is the order of the keys in the written text and of the values in the array form,
  // so [1,2] reads as a = 1 and b = 2.
  static constexpr auto fields = std::tuple{Field<Inner, double>{"a", &Inner::a}, Field<Inner, double>{"b", &Inner::b}};
};

template <>
struct platform::json::Fields<Outer> {
  static constexpr std::string_view name = "outer";
  // Field entries need their key, while FieldOr entries fall back to nullopt without it. Adding an
  // entry changes the length the array form must have, 7 here, and shifts the positions after it.
  static constexpr auto fields =
      std::tuple{Field<Outer, std::string>{"id", &Outer::id},
                 Field<Outer, Inner>{"inner", &Outer::inner},
                 FieldOr<Outer, std::optional<Inner>>{"spare", &Outer::spare, std::nullopt},
                 FieldOr<Outer, std::optional<std::pair<double, double>>>{"range", &Outer::range, std::nullopt},
                 Field<Outer, Switch>{"power", &Outer::power},
                 FieldOr<Outer, std::optional<Switch>>{"backup", &Outer::backup, std::nullopt},
                 Field<Outer, std::vector<Inner>>{"list", &Outer::list}};
};

namespace {

using platform::json::from_text;
using platform::json::to_pretty_text;
using platform::json::to_text;

const Outer kFull{"x", {1.0, 0.25}, Inner{2.0, 3.0}, std::pair{12.0, 24.5}, Switch{0.5}, Switch{}, {{4.0, 5.0}}};
const Outer kSparse{"y", {1.0, 2.0}, std::nullopt, std::nullopt, Switch{}, std::nullopt, {}};

TEST(JsonRecordNested, WritesNestedValuesInPlaceAndAbsentOptionalsAsNull) {
  EXPECT_EQ(to_text(kFull), R"({"id":"x","inner":{"a":1.0,"b":0.25},"spare":{"a":2.0,"b":3.0},"range":[12.0,24.5],)"
                            R"("power":{"On":0.5},"backup":"Off","list":[{"a":4.0,"b":5.0}]})");
  EXPECT_EQ(to_text(kSparse),
            R"({"id":"y","inner":{"a":1.0,"b":2.0},"spare":null,"range":null,"power":"Off","backup":null,"list":[]})");
  EXPECT_EQ(to_pretty_text(Inner{1.0, 0.08}), "{\n  \"a\": 1.0,\n  \"b\": 0.08\n}");
  // The text is the record's JSON value written out.
  for (const Outer& o : {kFull, kSparse}) EXPECT_EQ(to_text(o), platform::json::dump(platform::json::to_json(o)));
}

TEST(JsonRecordNested, ReadsBackWhatItWritesAbsentOptionalsStayingAbsent) {
  for (const Outer& o : {kFull, kSparse}) {
    EXPECT_EQ(from_text<Outer>(to_text(o)), o);
    EXPECT_EQ(from_text<Outer>(to_pretty_text(o)), o);
  }
}

TEST(JsonRecordNested, OptionalKeysMayBeMissingOthersMayNot) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads as kSparse
  };
  // Members without the braces, so that a case can append further keys before closing the object.
  // The integers 1 and 2 must read as the doubles 1.0 and 2.0 for kSparse to match.
  const std::string rest = R"("id":"y","inner":{"a":1,"b":2},"power":"Off","list":[])";
  // An error carries the name of the innermost record or value that refused: a missing "b" within
  // "inner" is reported as invalid inner, with no mention of outer. A range of the wrong length
  // and one with a text in it give the same message.
  const Case cases[] = {
      {"{" + rest + "}", ""},
      {"{" + rest + R"(,"spare":null,"range":null,"backup":null,"other":[1,2])" + "}", ""},
      {R"({"id":"y","power":"Off","list":[]})", "invalid outer: missing key \"inner\""},
      {R"({"id":"y","inner":{"a":1},"power":"Off","list":[]})", "invalid inner: missing key \"b\""},
      {"{" + rest + R"(,"range":[1])" + "}", "invalid outer: \"range\" is not a pair of numbers"},
      {"{" + rest + R"(,"range":[1,"2"])" + "}", "invalid outer: \"range\" is not a pair of numbers"},
      {R"({"id":"y","inner":{"a":1,"b":2},"power":"on","list":[]})", "invalid switch: \"on\""},
      // The array form holds every field, the optional ones as null.
      {R"(["y",[1,2],null,null,"Off",null,[]])", ""},
      {R"(["y",[1,2],null,null,"Off",null])", "invalid outer: an array must hold exactly 7 values"},
  };
  for (const auto& c : cases) {
    const auto read = from_text<Outer>(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(read, kSparse) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

TEST(JsonRecordNested, AKeyGivenTwiceWhereATableReadsItIsRefused) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Repeats are refused even when both values agree, as with "a":1,"a":1 in spare, and inside list
  // items and the array form too. Switch has no table of its own, so its doubled "On" is reported
  // under outer.
  const Case cases[] = {
      {R"({"id":"y","id":"z","inner":{"a":1,"b":2},"power":"Off","list":[]})", "invalid outer: duplicate key \"id\""},
      {R"({"id":"y","inner":{"a":1,"b":2,"b":3},"power":"Off","list":[]})", "invalid inner: duplicate key \"b\""},
      {R"({"id":"y","inner":[1,2],"spare":{"a":1,"a":1,"b":2},"power":"Off","list":[]})",
       "invalid inner: duplicate key \"a\""},
      {R"({"id":"y","inner":{"a":1,"b":2},"power":"Off","list":[{"a":1,"b":2},{"b":1,"a":2,"b":3}]})",
       "invalid inner: duplicate key \"b\""},
      {R"({"id":"y","inner":{"a":1,"b":2},"power":{"On":1,"On":2},"list":[]})", "invalid outer: duplicate key \"On\""},
      {R"(["y",{"a":1,"b":2,"a":0},null,null,"Off",null,[]])", "invalid inner: duplicate key \"a\""},
      // Keys no table reads may repeat, as they are ignored.
      {R"({"id":"y","x":1,"x":2,"inner":{"a":1,"b":2,"c":0,"c":1},"power":"Off","list":[],"z":{"q":1,"q":2}})", ""},
  };
  for (const auto& c : cases) {
    const auto read = from_text<Outer>(c.text);
    if (c.error.empty()) {
      // The streamed read.error() is evaluated only when the expectation fails, since gtest skips
      // that part on success, so there is an error to read whenever it runs.
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error();
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

}  // namespace
