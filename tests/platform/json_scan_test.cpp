// Skimming JSON: members and elements delimited exactly where a parser would
// put them, strings decoded as a parser would, and texts of any depth or
// size skimmed without recursion.
#include "platform/json_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::json::decode_string;
using platform::json::skim_elements;
using platform::json::skim_members;

using Members = std::vector<std::pair<std::string, std::string>>;

// The members of text as (key, raw value) pairs; nullopt when the skim fails.
std::optional<Members> members(std::string_view text) {
  Members found;
  if (!skim_members(text, [&](std::string_view key, std::string_view value) { found.emplace_back(key, value); })) {
    return std::nullopt;
  }
  return found;
}

TEST(JsonSkim, MembersAreDelimitedWhereAParserWouldPutThem) {
  struct Case {
    std::string text;
    std::optional<Members> expected;
  };
  const Case cases[] = {
      {"{}", Members{}},
      {" \t\r\n{ } \n", Members{}},
      {R"({"a":1,"b":"x"})", Members{{"a", "1"}, {"b", R"("x")"}}},
      {R"( { "a" : -1.5e3 , "b" : true , "c":null } )", Members{{"a", "-1.5e3"}, {"b", "true"}, {"c", "null"}}},
      // Brackets and quotes inside strings do not count; escaped quotes do
      // not close; an even run of backslashes before a quote does not escape it.
      {R"({"a":"]}{[\"","b":"\\","c":"\\\""})", Members{{"a", R"("]}{[\"")"}, {"b", R"("\\")"}, {"c", R"("\\\"")"}}},
      {R"({"a":[1,{"b":[]},"]"],"c":{"d":{"e":[[]]}}})",
       Members{{"a", R"([1,{"b":[]},"]"])"}, {"c", R"({"d":{"e":[[]]}})"}}},
      // Keys are decoded; a repeated key is reported each time.
      {R"({"na\u006de":1,"\"q\"":2,"a":1,"a":2})", Members{{"name", "1"}, {"\"q\"", "2"}, {"a", "1"}, {"a", "2"}}},
      // Not one object.
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"[]", std::nullopt},
      {R"("x")", std::nullopt},
      {"{", std::nullopt},
      {R"({"a":1)", std::nullopt},
      {R"({"a":1,})", std::nullopt},
      {R"({,"a":1})", std::nullopt},
      {R"({"a"})", std::nullopt},
      {R"({"a":})", std::nullopt},
      {R"({"a" 1})", std::nullopt},
      {R"({"a":1 "b":2})", std::nullopt},
      {R"({a:1})", std::nullopt},
      {R"({"a":1}{})", std::nullopt},
      {R"({"a":1} x)", std::nullopt},
      {R"({"a":"unclosed})", std::nullopt},
      {R"({"a":[1,2})", std::nullopt},
      {R"({"a":[1,2}]})", std::nullopt},
      {R"({"a":{"b":1]})", std::nullopt},
      {R"({"a\q":1})", std::nullopt},
      {"{\"a\nb\":1}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(members(c.text), c.expected) << c.text;
}

TEST(JsonSkim, ElementsAreDelimitedLikeMembers) {
  std::vector<std::string> found;
  ASSERT_TRUE(skim_elements(R"([ "wav", 3 , [4,"]"], {"a":"}"} ])",
                            [&](std::string_view element) { found.emplace_back(element); }));
  EXPECT_EQ(found, (std::vector<std::string>{R"("wav")", "3", R"([4,"]"])", R"({"a":"}"})"}));
  for (const char* broken : {"[", "[1,]", "[,1]", "[1 2]", "{}", "[1]]", R"(["a)"}) {
    EXPECT_FALSE(skim_elements(broken, [](std::string_view) {})) << broken;
  }
}

TEST(JsonSkim, AnyDepthOrSizeIsSkimmedWithoutRecursion) {
  constexpr std::size_t kDepth = 4'000'000;  // far past any thread's stack if each level took a frame
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::optional<Members> found = members(R"({"args":)" + deep + R"(,"name":"x"})");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->at(0).second.size(), deep.size());
  EXPECT_EQ(found->at(1), (std::pair<std::string, std::string>{"name", R"("x")"}));

  EXPECT_FALSE(members(R"({"args":)" + std::string(kDepth, '[') + "}"));
  EXPECT_FALSE(members(R"({"args":)" + std::string(kDepth, '{') + "}"));
  // Megabytes of backslashes and quotes: each byte is looked at a bounded
  // number of times.
  const std::string escapes = "\"" + std::string(2 * kDepth, '\\') + "\"";
  EXPECT_EQ(members(R"({"a":)" + escapes + "}"), (Members{{"a", escapes}}));
  std::string quotes = "\"";
  for (std::size_t i = 0; i < kDepth / 2; ++i) quotes += "\\\"";
  quotes += "\"";
  EXPECT_EQ(members(R"({"a":)" + quotes + "}"), (Members{{"a", quotes}}));
}

TEST(JsonStringDecoding, EscapesDecodeAsAParserWouldAndBrokenStringsAreRefused) {
  struct Case {
    std::string value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("echo")", "echo"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("caf\u00e9 \u20AC")", "caf\xc3\xa9 \xe2\x82\xac"},
      {R"("\ud83c\udfa7")", "\xf0\x9f\x8e\xa7"},  // a surrogate pair is one code point
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\ud83c")", std::nullopt},  // lone surrogates
      {R"("\udfa7")", std::nullopt},
      {R"("\ud83cx")", std::nullopt},
      {R"("\ud83c\u0041")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("\u12g4")", std::nullopt},
      {R"("\x")", std::nullopt},
      {"\"tab\there\"", std::nullopt},  // raw control characters
      {"\"a\xff\"", std::nullopt},      // ill-formed UTF-8
      {"\"\xed\xa0\x80\"", std::nullopt},
      {R"("unclosed)", std::nullopt},
      {R"("a"b")", std::nullopt},
      {R"("a" )", std::nullopt},
      {R"(x)", std::nullopt},
      {R"()", std::nullopt},
      {R"("\")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_string(c.value), c.text) << c.value;
}

}  // namespace
