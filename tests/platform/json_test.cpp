#include "platform/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::json::dump;
using platform::json::Json;

TEST(JsonWriter, FloatsTakeTheirShortestFormAndNonFiniteBecomesNull) {
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {platform::json::number(0.1f), "0.1"},
      {platform::json::number(-1.5f), "-1.5"},
      {platform::json::number(3.4028235e38f), "3.4028235e+38"},
      {platform::json::number(1e-45f), "1e-45"},
      {platform::json::number(0.1), "0.1"},
      {platform::json::number(std::nan("")), "null"},
      {platform::json::number(std::numeric_limits<float>::infinity()), "null"},
      {platform::json::number(-std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.value), c.text);
  const float samples[] = {0.1f, 0.2f, std::nanf("")};
  EXPECT_EQ(dump(platform::json::numbers(samples)), "[0.1,0.2,null]");
}

// float_array is the quick form of numbers(): both write the same text, compact
// and pretty, whatever the floats.
TEST(JsonWriter, FloatArrayWritesWhatNumbersWrites) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* kind;
    std::vector<float> values;
    const char* text;  // what both write, compact
  };
  const Case cases[] = {
      {"ordinary", {0.1f, -1.5f, 1.0f / 3.0f, 0.123456789f, -0.95f}, "[0.1,-1.5,0.33333334,0.12345679,-0.95]"},
      // The plain shortest form writes 0.0001 as "1e-04"; the notation
      // turns to exponents only below it.
      {"tiny and denormal",
       {1e-45f, 1e-40f, 1.17549435e-38f, 0.0001f, 0.00012f, 9.9999e-5f, 1e-5f},
       "[1e-45,1e-40,1.1754944e-38,0.0001,0.00012,9.9999e-05,1e-05]"},
      // An integer's plain form spells all its digits ("123456790528").
      {"large",
       {3.4028235e38f, 1e15f, 1e16f, 123456790528.0f, 16777217.0f, 3e10f},
       "[3.4028235e+38,1000000000000000.0,1e+16,123456790528.0,16777216.0,30000000000.0]"},
      {"zeros", {-0.0f, 0.0f}, "[-0.0,0.0]"},
      {"integer-valued", {1.0f, -42.0f, 100.0f, 440.0f, 8388608.0f}, "[1.0,-42.0,100.0,440.0,8388608.0]"},
      {"not finite", {std::nanf(""), -std::nanf(""), kInf, -kInf}, "[null,null,null,null]"},
      {"empty", {}, "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(platform::json::numbers(c.values)), c.text) << c.kind;
    EXPECT_EQ(dump(platform::json::float_array(c.values)), c.text) << c.kind;
    EXPECT_EQ(platform::json::dump_pretty(platform::json::float_array(c.values)),
              platform::json::dump_pretty(platform::json::numbers(c.values)))
        << c.kind;
  }
}

// Floats of every sign and exponent, denormals, infinities and NaNs among
// them: bit patterns spread over the whole 32-bit range.
TEST(JsonWriter, FloatArrayMatchesNumbersOverEveryExponent) {
  for (std::uint32_t i = 0; i < 200000; ++i) {
    const std::uint32_t bits = i * 0x9E3779B1u;
    const float value[] = {std::bit_cast<float>(bits)};
    ASSERT_EQ(dump(platform::json::float_array(value)), dump(platform::json::numbers(value))) << std::hex << bits;
  }
}

// Where the notation changes (exponents -5/-4 and 15/16), where the plain
// shortest form turns from fixed to scientific (a digit or two at any
// exponent) and where it spells a large integer whole: every power of ten,
// its neighbours and short multiples, each sign, against numbers().
TEST(JsonWriter, FloatArrayMatchesNumbersWhereTheNotationTurns) {
  std::vector<float> values;
  for (int e = -45; e <= 38; ++e) {
    for (const double mantissa : {1.0, 1.5, 2.0, 9.0, 9.5, 1.25, 1.125, 3.0625, 7.8125, 1.2345678, 9.9999999}) {
      const auto f = static_cast<float>(mantissa * std::pow(10.0, e));
      for (const float v : {f, std::nextafter(f, 0.0f), std::nextafter(f, std::numeric_limits<float>::max())}) {
        values.push_back(v);
        values.push_back(-v);
      }
    }
  }
  for (std::int64_t i = 1; i <= (std::int64_t{1} << 40); i = i * 3 + 1) values.push_back(static_cast<float>(i));
  for (const float v : values) {
    const float one[] = {v};
    ASSERT_EQ(dump(platform::json::float_array(one)), dump(platform::json::numbers(one))) << v;
  }
  EXPECT_EQ(dump(platform::json::float_array(values)), dump(platform::json::numbers(values)));
}

TEST(JsonWriter, FloatArrayNestsAsAnArray) {
  const std::vector<float> clip = {0.5f, -0.25f};
  const auto answer = [](Json samples) {
    Json record = Json::object();
    record["samples"] = std::move(samples);
    record["rest"] = Json::array({platform::json::float_array({}), 1});
    return record;
  };
  const Json quick = answer(platform::json::float_array(clip));
  EXPECT_EQ(dump(quick), R"({"samples":[0.5,-0.25],"rest":[[],1]})");
  EXPECT_EQ(platform::json::dump_pretty(quick),
            "{\n  \"samples\": [\n    0.5,\n    -0.25\n  ],\n  \"rest\": [\n    [],\n    1\n  ]\n}");
  // Bytes that float_array did not make are no floats.
  EXPECT_EQ(dump(Json::binary({0, 0, 0, 63})), "null");
}

TEST(JsonWriter, KeysKeepTheirOrderAndBadUtf8IsReplaced) {
  Json record = Json::object();
  record["zeta"] = 1;
  record["alpha"] = platform::json::text("caf\xc3\xa9 \xff");
  record["path"] = platform::json::path_text("/tmp/h\xfe/x");
  EXPECT_EQ(dump(record), "{\"zeta\":1,\"alpha\":\"caf\xc3\xa9 \xef\xbf\xbd\",\"path\":\"/tmp/h\xef\xbf\xbd/x\"}");
  // A raw ill-formed string left in a value does not make output throw.
  Json raw = std::string("a\xff");
  EXPECT_EQ(dump(raw), "\"a\xef\xbf\xbd\"");
  EXPECT_EQ(platform::json::dump_pretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(JsonWriter, DoublesTakeTheirShortestFormInTheUsualNotation) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      // Values whose shortest digits a Grisu2 printer misses.
      {355.84181967340197, "355.841819673402"},
      {2.5177795440463832e+16, "2.517779544046383e+16"},
      {-5.9502150500617226e-99, "-5.950215050061723e-99"},
      // Where the notation turns from decimals to exponents, both ends.
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345.6, "123456789012345.6"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(platform::json::number(c.value)), c.text) << c.text;
}

TEST(JsonWriter, PrettyFormHasALinePerMemberAndEscapesControls) {
  Json record = Json::object();
  record["list"] = Json::array({1, -2, std::uint64_t{18446744073709551615u}});
  record["empty_list"] = Json::array();
  record["empty_map"] = Json::object();
  record["text"] = "a\x01\x1f\x7f\"\\\n\t\u2028\u00e9/";
  record["flags"] = Json::array({true, false, nullptr});
  EXPECT_EQ(platform::json::dump_pretty(record),
            "{\n  \"list\": [\n    1,\n    -2,\n    18446744073709551615\n  ],\n  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n  \"text\": \"a\\u0001\\u001f\x7f\\\"\\\\\\n\\t\u2028\u00e9/\",\n"
            "  \"flags\": [\n    true,\n    false,\n    null\n  ]\n}");
  EXPECT_EQ(dump(record),
            "{\"list\":[1,-2,18446744073709551615],\"empty_list\":[],\"empty_map\":{},"
            "\"text\":\"a\\u0001\\u001f\x7f\\\"\\\\\\n\\t\u2028\u00e9/\","
            "\"flags\":[true,false,null]}");
}

TEST(JsonParser, NotesEveryRepeatedKeyWithItsPath) {
  const auto parsed = platform::json::parse_noting_duplicates(
      R"({"a": [1, {"x": 1, "x": 2}], "b": {"c": {"d": 1, "d": 2}}, "a": 3, "e": [[{"k": 0, "k": 1}]]})");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->duplicates.size(), 4u);
  EXPECT_EQ(parsed->path(parsed->duplicates[0]), (std::vector<std::string>{"a", "1"}));
  EXPECT_EQ(parsed->duplicates[0].key, "x");
  EXPECT_EQ(parsed->path(parsed->duplicates[1]), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(parsed->duplicates[1].key, "d");
  EXPECT_TRUE(parsed->path(parsed->duplicates[2]).empty());
  EXPECT_EQ(parsed->duplicates[2].key, "a");
  EXPECT_EQ(parsed->path(parsed->duplicates[3]), (std::vector<std::string>{"e", "0", "0"}));
  EXPECT_EQ(parsed->value["a"], 3);  // the last one given
}

TEST(JsonParser, SameKeyInSiblingObjectsIsNoRepeat) {
  const auto parsed = platform::json::parse_noting_duplicates(R"([{"a": 1}, {"a": 2}, {"b": {"a": 1}, "a": 0}])");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->duplicates.empty());
}

// n arrays and objects nested in each other, alternating, the innermost empty.
std::string nested(std::size_t n) {
  std::string open, close;
  for (std::size_t i = 0; i < n; ++i) {
    open += i % 2 == 0 ? "[" : "{\"k\":";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "0" + close;
}

TEST(JsonParser, RefusesNestingPastTheLimit) {
  ASSERT_EQ(platform::json::kMaxDepth, 512u);
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {nested(1), true},       {nested(512), true},
      {nested(513), false},    {std::string(513, '['), false},  // refused before the text is seen to be cut short
      {nested(100000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    const auto plain = platform::json::parse(c.text);
    const auto noting = platform::json::parse_noting_duplicates(c.text);
    EXPECT_EQ(plain.has_value(), c.accepted);
    EXPECT_EQ(noting.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(plain.error(), "nested deeper than 512 levels");
      EXPECT_EQ(noting.error(), "nested deeper than 512 levels");
    }
  }
}

// Each of 200 nested objects under one long key repeats a key; the record of
// the repeats holds each step of their paths once, so it stays within the
// text's size.
TEST(JsonParser, RecordOfRepeatsStaysWithinTheTextsSize) {
  const std::string long_key(20000, 'k');
  std::string text = "{\"" + long_key + "\":";
  constexpr int kLevels = 200;
  for (int i = 0; i < kLevels; ++i) text += R"({"d":0,"d":1,"n":[0,)";
  text += "0";
  for (int i = 0; i < kLevels; ++i) text += "]}";
  text += "}";

  const auto parsed = platform::json::parse_noting_duplicates(text);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->duplicates.size(), static_cast<std::size_t>(kLevels));
  std::size_t held = 0;
  for (const auto& step : parsed->steps) held += step.name.size();
  for (const auto& d : parsed->duplicates) held += d.key.size();
  EXPECT_LT(held, text.size());

  std::vector<std::string> path = {long_key};
  for (int i = 0; i < kLevels; ++i) {
    EXPECT_EQ(parsed->duplicates[i].key, "d");
    EXPECT_EQ(parsed->path(parsed->duplicates[i]), path) << "level " << i;
    path.push_back("n");
    path.push_back("1");
  }
}

TEST(JsonParser, StepsAtADepthLeadEachStepToItsAncestor) {
  const auto parsed = platform::json::parse_noting_duplicates(R"({"a": {"b": [{"x": 1, "x": 2}]}, "a": 0})");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->duplicates.size(), 2u);
  const auto& inner = parsed->duplicates[0];
  EXPECT_EQ(parsed->path(inner), (std::vector<std::string>{"a", "b", "0"}));
  const auto tops = parsed->steps_at(0);
  const auto seconds = parsed->steps_at(1);
  const auto fourths = parsed->steps_at(3);
  EXPECT_EQ(parsed->steps[tops[inner.object]].name, "a");
  EXPECT_EQ(parsed->steps[seconds[inner.object]].name, "b");
  EXPECT_EQ(fourths[inner.object], platform::json::kRoot);  // the path is only three steps long
  EXPECT_EQ(parsed->duplicates[1].object, platform::json::kRoot);
}

TEST(JsonParser, MalformedTextIsAnErrorWithoutTheLibraryTag) {
  const auto parsed = platform::json::parse_noting_duplicates(R"({"a": )");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos);
  EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
}

TEST(JsonParser, ANumberBeyondDoublesIsRefusedWithItsPlace) {
  const auto parsed = platform::json::parse_noting_duplicates("{\"a\": 1,\n \"b\": -1e400}");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "number overflow parsing '-1e400' at line 2, column 12");
}

// The reader builds what the library's own parser builds, number types
// included, and refuses with the library's message; among these are the
// texts that only the library's parser can judge.  (A number beyond the
// double's range is refused with its place added, below.)
TEST(JsonParser, ReadsAndRefusesAsTheLibraryDoes) {
  const std::string texts[] = {
      R"({"a": [1, -1, -0, 0.5, 1E+2, 2e-3, true, false, null], "b": {}, "c": []})",
      "[18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]",
      "[123456789012345678901234567890, 0.1000000000000000055511151231257827, 5e-324, 1e-400]",
      R"(["caf\u00e9 \ud83d\ude00", "\"\\\/\b\f\n\r\t", "cafÃ©", ""])",
      "\xef\xbb\xbf{\"bom\": 1}",               // a byte-order mark
      std::string("{\"a\": 1}\0trailing", 17),  // the library ends the text at a NUL byte
      " \t\r\n[ 1 , 2 ]\n",
      // Refused.
      "",
      "[1,]",
      R"({"a" 1})",
      R"({"a": 1,})",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[+1]",
      "[tru]",
      R"(["\ud800"])",
      R"(["\x"])",
      "[\"\xed\xa0\x80\"]",  // a surrogate spelt in UTF-8
      "[\"\xc0\xaf\"]",      // an overlong form
      "[\"a\tb\"]",          // a raw control character
      "[1] [2]",
      "{\"a\": 1}\n}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::optional<Json> expected;
    std::string refusal;
    try {
      expected = Json::parse(text);
    } catch (const Json::exception& e) {
      refusal = e.what();
      refusal.erase(0, refusal.find("] ") + 2);
    }
    const auto parsed = platform::json::parse(text);
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << (parsed ? "" : parsed.error());
    if (!expected) {
      EXPECT_EQ(parsed.error(), refusal);
      continue;
    }
    EXPECT_EQ(dump(*parsed), dump(*expected));
    if (parsed->is_array()) {
      for (std::size_t i = 0; i < parsed->size(); ++i) EXPECT_EQ((*parsed)[i].type(), (*expected)[i].type()) << i;
    }
  }
}

// Numbers of every shape, generated: digits of every length, with and
// without fraction and exponent, read as the library's parser reads them,
// to the bit (our reader converts most of them without from_chars).
TEST(JsonParser, ReadsGeneratedNumbersAsTheLibraryDoes) {
  std::mt19937_64 random(7);
  const auto digits = [&](std::size_t n, bool lead) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += static_cast<char>('0' + (i == 0 && lead ? 1 + random() % 9 : random() % 10));
    }
    return out;
  };
  std::vector<std::string> numbers;
  for (int i = 0; i < 20000; ++i) {
    std::string number = random() % 2 ? "-" : "";
    number += random() % 4 == 0 ? "0" : digits(1 + random() % 20, true);
    if (random() % 3 != 0) number += "." + digits(1 + random() % 20, false);
    static constexpr const char* kExponents[] = {"e", "E", "e+", "e-", "E-"};
    if (random() % 3 == 0) number += kExponents[random() % std::size(kExponents)] + std::to_string(random() % 40);
    numbers.push_back(std::move(number));
  }
  std::string text = "[";
  for (const std::string& number : numbers) text += (text.size() == 1 ? "" : ",") + number;
  text += "]";
  const auto parsed = platform::json::parse(text);
  ASSERT_TRUE(parsed) << parsed.error();
  const Json expected = Json::parse(text);
  ASSERT_EQ(parsed->size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const Json& got = (*parsed)[i];
    ASSERT_EQ(got.type(), expected[i].type()) << numbers[i];
    if (got.is_number_float()) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.get<double>()),
                std::bit_cast<std::uint64_t>(expected[i].get<double>()))
          << numbers[i];
    } else {
      EXPECT_EQ(got, expected[i]) << numbers[i];
    }
  }
}

// Reading once took time that grew with the square of the number of objects
// in a list; a benchmark (json_bench) gives the time.
TEST(JsonParser, ReadsLongListsOfObjects) {
  constexpr std::size_t kObjects = 200000;
  std::string text = R"({"args":{"x":[)";
  for (std::size_t i = 0; i < kObjects; ++i) text += i == 0 ? "{}" : ",{}";
  text += "]}}";
  const auto parsed = platform::json::parse_noting_duplicates(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->value["args"]["x"].size(), kObjects);
  EXPECT_TRUE(parsed->duplicates.empty());
}

// In an object of many keys a repeated key keeps its first place and takes
// its last value, as in a small one, and is noted.
TEST(JsonParser, LargeObjectsKeepTheFirstPlaceAndLastValueOfARepeatedKey) {
  std::string text = "{\"list\": [0, {";
  for (int i = 0; i < 1000; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += R"("k500": "last", "k999": {"inner": 1, "inner": 2}}]})";
  const auto parsed = platform::json::parse_noting_duplicates(text);
  ASSERT_TRUE(parsed) << parsed.error();
  const Json& object = parsed->value["list"][1];
  ASSERT_EQ(object.size(), 1000u);
  EXPECT_EQ(std::next(object.begin(), 500).key(), "k500");
  EXPECT_EQ(object["k500"], "last");
  EXPECT_EQ(std::prev(object.end()).key(), "k999");
  EXPECT_EQ(object["k999"]["inner"], 2);
  ASSERT_EQ(parsed->duplicates.size(), 3u);
  EXPECT_EQ(parsed->duplicates[0].key, "k500");
  EXPECT_EQ(parsed->path(parsed->duplicates[0]), (std::vector<std::string>{"list", "1"}));
  EXPECT_EQ(parsed->duplicates[1].key, "k999");
  EXPECT_EQ(parsed->duplicates[2].key, "inner");
  EXPECT_EQ(parsed->path(parsed->duplicates[2]), (std::vector<std::string>{"list", "1", "k999"}));
}

// Releasing frees deep and long values alike and leaves null.
TEST(JsonValue, ReleaseLeavesNull) {
  std::string long_list = "[0";
  for (int i = 0; i < 100000; ++i) long_list += ",0.5";
  long_list += "]";
  for (const std::string& text : {nested(512), long_list, std::string(R"({"a": [[1, 2], {"b": [3]}], "c": "text"})")}) {
    auto value = platform::json::parse(text);
    ASSERT_TRUE(value) << value.error();
    platform::json::release(*value);
    EXPECT_TRUE(value->is_null());
  }
}

TEST(JsonParser, FindsWhereAValueEnds) {
  const std::string text = "{\"a\": [10, {\"b\": true}],\n \"c\": \"xy\",\n \"d\": -2.5e3\n,\"c\": {}}";
  struct Case {
    std::vector<std::string> path;
    std::optional<std::pair<std::size_t, std::size_t>> at;  // line, column of the last byte
  };
  const Case cases[] = {
      {{}, std::pair{4, 9}},          {{"a"}, std::pair{1, 23}},
      {{"a", "0"}, std::pair{1, 9}},  // a number ends before the byte that ended it
      {{"a", "1"}, std::pair{1, 22}}, {{"a", "1", "b"}, std::pair{1, 21}},
      {{"d"}, std::pair{3, 12}},      {{"c"}, std::pair{4, 8}},  // a repeated key: the last value given
      {{"a", "2"}, std::nullopt},     {{"zz"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto at = platform::json::end_of_value(text, c.path);
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.path.size();
    if (at) {
      EXPECT_EQ(std::pair(at->line, at->column), *c.at) << (c.path.empty() ? "root" : c.path.back());
    }
  }
  EXPECT_FALSE(platform::json::end_of_value("{\"a\": ", std::vector<std::string>{"a"}));
}

}  // namespace
