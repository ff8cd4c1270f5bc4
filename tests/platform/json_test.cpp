#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(JsonParser, MalformedTextIsAnErrorWithoutTheLibraryTag) {
  const auto parsed = platform::json::parse_noting_duplicates(R"({"a": )");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos);
  EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
}

}  // namespace
