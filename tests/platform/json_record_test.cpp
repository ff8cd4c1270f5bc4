// Records written and read through their field tables.
#include "platform/json_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace {

enum class Mood : std::uint8_t { Calm = 0, Wild = 1 };

struct Cue {
  double at_secs = 0.0;
  std::string name;
};

// One field of every kind a table can hold.
struct Take {
  double gain = 0.0;
  float level = 0.0f;
  std::int64_t id = 0;
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  bool muted = false;
  std::string label;
  Mood mood = Mood::Calm;
  std::vector<Cue> cues;
};

// The other shapes a field can take: a layout version that older texts
// lack, a small integer, a value that may be absent, lists of plain values
// and a record held directly.
struct Patch {
  std::uint32_t version = 7;  // what the struct starts with is not the fallback
  std::uint8_t channel = 0;
  std::optional<double> gain;
  std::vector<float> levels;
  std::vector<std::optional<std::int64_t>> slots;
  Cue cue;
};

}  // namespace

template <>
struct platform::json::Choices<Mood> {
  // Listed in the order of Mood's values, which serve as positions: Calm is 0, Wild is 1. A value
  // past the end is written with the last text, so Mood 9 gives "wild". Reading is case-sensitive,
  // and "Wild" is refused.
  static constexpr std::array<std::string_view, 2> names = {"calm", "wild"};
};

template <>
struct platform::json::Fields<Cue> {
  static constexpr std::string_view name = "cue";
  static constexpr auto fields =
      std::tuple{Field<Cue, double>{"at_secs", &Cue::at_secs}, Field<Cue, std::string>{"name", &Cue::name}};
};

template <>
struct platform::json::Fields<Take> {
  static constexpr std::string_view name = "take";
  // Nine entries, so the array form must hold nine values, and their order fixes both the key
  // order in kSampleText and the positions in an array. A new member of Take needs an entry here
  // and a line in expect_same, or the tests would not notice its loss.
  static constexpr auto fields =
      std::tuple{Field<Take, double>{"gain", &Take::gain},          Field<Take, float>{"level", &Take::level},
                 Field<Take, std::int64_t>{"id", &Take::id},        Field<Take, std::uint64_t>{"frames", &Take::frames},
                 Field<Take, std::uint32_t>{"rate", &Take::rate},   Field<Take, bool>{"muted", &Take::muted},
                 Field<Take, std::string>{"label", &Take::label},   Field<Take, Mood>{"mood", &Take::mood},
                 Field<Take, std::vector<Cue>>{"cues", &Take::cues}};
};

template <>
struct platform::json::Fields<Patch> {
  static constexpr std::string_view name = "patch";
  // The fallback 0 differs from the 7 that Patch starts with, which lets a test tell which of them
  // was used when "version" is missing.
  static constexpr auto fields =
      std::tuple{FieldOr<Patch, std::uint32_t>{"version", &Patch::version, 0},
                 Field<Patch, std::uint8_t>{"channel", &Patch::channel},
                 Field<Patch, std::optional<double>>{"gain", &Patch::gain},
                 Field<Patch, std::vector<float>>{"levels", &Patch::levels},
                 Field<Patch, std::vector<std::optional<std::int64_t>>>{"slots", &Patch::slots},
                 Field<Patch, Cue>{"cue", &Patch::cue}};
};

namespace {

using platform::json::from_text;
using platform::json::to_text;

// Each member differs from its default, so a field skipped in writing or reading shows up in the
// comparison. frames is the largest 64-bit unsigned value, which neither a signed 64-bit integer
// nor a double can hold exactly.
Take sample_take() {
  return Take{0.5, 0.1f, -7, 18446744073709551615u, 48000, true, "intro", Mood::Wild, {{1.25, "drop"}, {2.5, "b"}}};
}

constexpr const char* kSampleText =
    R"({"gain":0.5,"level":0.1,"id":-7,"frames":18446744073709551615,"rate":48000,"muted":true,)"
    R"("label":"intro","mood":"wild","cues":[{"at_secs":1.25,"name":"drop"},{"at_secs":2.5,"name":"b"}]})";

void expect_same(const Take& a, const Take& b) {
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.rate, b.rate);
  EXPECT_EQ(a.muted, b.muted);
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.mood, b.mood);
  // ASSERT leaves the function on a mismatch, so the loop does not index past the end of the
  // shorter list. It leaves only this helper; the calling test goes on.
  ASSERT_EQ(a.cues.size(), b.cues.size());
  for (std::size_t i = 0; i < a.cues.size(); ++i) {
    EXPECT_EQ(a.cues[i].at_secs, b.cues[i].at_secs);
    EXPECT_EQ(a.cues[i].name, b.cues[i].name);
  }
}

// The sample's text with one key's value replaced, or the key left out when
// value is null.
std::string sample_with(const char* key, const char* value) {
  // The value is JSON text and not a plain string: R"("0.5")" puts in the string 0.5, "null" puts
  // in a JSON null, and only a null pointer removes the key.
  platform::json::Json j = platform::json::to_json(sample_take());
  if (value == nullptr) {
    j.erase(key);
  } else {
    j[key] = platform::json::Json::parse(value);
  }
  return platform::json::dump(j);
}

TEST(JsonRecord, WritesTheKeysInTableOrderInTheHouseNumberForms) {
  EXPECT_EQ(to_text(sample_take()), kSampleText);
  EXPECT_EQ(platform::json::dump(platform::json::to_json(sample_take())), kSampleText);

  // Non-finite numbers have no JSON form and are written as null, which gain refuses when read, so
  // such a take does not read back. The stray byte 0xff in the label becomes U+FFFD, the bytes ef
  // bf bd.
  Take odd;
  odd.gain = std::nan("");
  odd.level = -std::numeric_limits<float>::infinity();
  odd.label = "caf\xc3\xa9 \xff";
  odd.mood = static_cast<Mood>(9);  // past the last text
  EXPECT_EQ(to_text(odd),
            "{\"gain\":null,\"level\":null,\"id\":0,\"frames\":0,\"rate\":0,\"muted\":false,"
            "\"label\":\"caf\xc3\xa9 \xef\xbf\xbd\",\"mood\":\"wild\",\"cues\":[]}");
}

// to_text and append_text write the text straight from the record: the
// bytes of the record's JSON value written out, over values that need
// every escape, number form and fallback.
TEST(JsonRecord, TextIsTheJsonValueWrittenOutByteForByte) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<Take> takes = {sample_take(), Take{}};
  // 5e-324 is the smallest positive double, 0.30000000000000004 needs 17 digits, and the
  // infinities and NaN take the null form. Each value goes through gain, level and the cues, so
  // float and double are both covered.
  for (const double gain : {-0.0, 5e-324, 1e-300, 0.0001, 0.00001, 1e15, 1e16, 1e300, kInf, -kInf, std::nan(""),
                            0.30000000000000004, 123456789.125}) {
    Take t;
    t.gain = gain;
    t.level = static_cast<float>(gain);
    t.id = std::numeric_limits<std::int64_t>::min();
    t.frames = std::numeric_limits<std::uint64_t>::max();
    t.rate = std::numeric_limits<std::uint32_t>::max();
    // Holds a quote, a backslash, control bytes with and without a short escape, a UTF-8 letter
    // and two bytes that are not UTF-8. The space after \x7f ends the hex escape, which would
    // otherwise take in "caf", as all three letters are hex digits.
    t.label = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f caf\xc3\xa9 \xff\xfe end";
    t.mood = static_cast<Mood>(200);
    t.cues = {{gain, "\xe2\x80\x8b"}, {-gain, ""}};
    takes.push_back(t);
  }
  // Gathers the records in one string, which shows that append_text adds after what is already
  // there instead of replacing it.
  std::string all;
  std::string expected_all;
  for (const Take& t : takes) {
    const std::string value_text = platform::json::dump(platform::json::to_json(t));
    EXPECT_EQ(to_text(t), value_text);
    platform::json::append_text(all, t);
    expected_all += value_text;
  }
  EXPECT_EQ(all, expected_all);

  for (const Patch& p :
       {Patch{}, Patch{3, 255, -0.0, {0.1f, 1e-5f, 1e16f, std::nanf("")}, {std::nullopt, -4}, {1e-7, "\""}}}) {
    EXPECT_EQ(to_text(p), platform::json::dump(platform::json::to_json(p)));
  }
}

TEST(JsonRecord, ReadsObjectsInAnyOrderAndArraysInTableOrder) {
  const std::string cases[] = {
      kSampleText,
      // Any key order, other keys ignored, cues as arrays.
      R"({"cues":[[1.25,"drop"],{"name":"b","at_secs":2.5,"x":1}],"mood":"wild","label":"intro","muted":true,)"
      R"("rate":48000,"frames":18446744073709551615,"id":-7,"level":0.1,"gain":0.5,"extra":[1,{}]})",
      R"([0.5,0.1,-7,18446744073709551615,48000,true,"intro","wild",[[1.25,"drop"],[2.5,"b"]]])",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto read = from_text<Take>(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    expect_same(*read, sample_take());
    // The same text by way of a parsed value: both entry points must accept the same forms and
    // give the same record.
    const auto from_value = platform::json::from_json<Take>(platform::json::Json::parse(text));
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    expect_same(*from_value, sample_take());
  }
}

TEST(JsonRecord, ExtremeValuesReadBackAsWritten) {
  Take t = sample_take();
  // The range check has to let this through: 3.4028235e+38 is above the largest float, about
  // 3.40282347e+38, but rounds to it. The magnitude 3.4028236e38, refused in the next test, lies
  // past the halfway point to the next float step, about 3.40282357e+38.
  t.level = std::numeric_limits<float>::max();  // written 3.4028235e+38, just above it as a double
  t.gain = -std::numeric_limits<double>::max();
  t.id = std::numeric_limits<std::int64_t>::min();
  t.rate = std::numeric_limits<std::uint32_t>::max();
  t.cues.clear();
  const auto read = from_text<Take>(to_text(t));
  ASSERT_TRUE(read.has_value()) << read.error();
  expect_same(*read, t);
}

TEST(JsonRecord, RefusesWhatItCannotRead) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The kind is checked before the range: -48000 for rate is "not an unsigned integer", while
  // 4294967296, one past the 32-bit maximum, is "out of range". 1.0 is no integer although it is
  // whole. A fault inside a cue is reported under cue, not take. The 600 brackets are also
  // unclosed, yet the depth limit is what gets reported.
  const Case cases[] = {
      {"3", "invalid take: not an object or an array"},
      {"[]", "invalid take: an array must hold exactly 9 values"},
      {sample_with("cues", nullptr), "invalid take: missing key \"cues\""},
      {sample_with("gain", R"("0.5")"), "invalid take: \"gain\" is not a number"},
      {sample_with("gain", "null"), "invalid take: \"gain\" is not a number"},
      {sample_with("level", "1e39"), "invalid take: \"level\" is out of range"},
      {sample_with("level", "-3.4028236e38"), "invalid take: \"level\" is out of range"},
      {sample_with("id", "1.0"), "invalid take: \"id\" is not an integer"},
      {sample_with("id", "9223372036854775808"), "invalid take: \"id\" is out of range"},
      {sample_with("frames", "-1"), "invalid take: \"frames\" is not an unsigned integer"},
      {sample_with("frames", "2.5"), "invalid take: \"frames\" is not an unsigned integer"},
      {sample_with("rate", "4294967296"), "invalid take: \"rate\" is out of range"},
      {sample_with("rate", "-48000"), "invalid take: \"rate\" is not an unsigned integer"},
      {sample_with("muted", "1"), "invalid take: \"muted\" is not a boolean"},
      {sample_with("label", R"(["intro"])"), "invalid take: \"label\" is not a text"},
      {sample_with("mood", R"("Wild")"), "invalid take: unknown mood \"Wild\""},
      {sample_with("mood", "1"), "invalid take: \"mood\" is not a text"},
      {sample_with("cues", "{}"), "invalid take: \"cues\" is not a list"},
      {sample_with("cues", R"([[1.0]])"), "invalid cue: an array must hold exactly 2 values"},
      {sample_with("cues", R"([{"at_secs":1.0}])"), "invalid cue: missing key \"name\""},
      {std::string(600, '['), "invalid take: nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = from_text<Take>(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
  const auto broken = from_text<Take>(R"({"gain":)");
  ASSERT_FALSE(broken.has_value());
  // The text has 8 characters, so the parser runs out of input at column 9. rfind with position 0
  // tests only the start of the message and leaves the wording after it open.
  EXPECT_EQ(broken.error().rfind("invalid take: parse error at line 1, column 9: ", 0), 0u) << broken.error();
}

// Version 2 is neither the struct's 7 nor the fallback 0, so it can only have come from the text.
// Channel 255 is the uint8_t maximum and has to be written as a number, not as a character.
Patch sample_patch() { return Patch{2, 255, 0.25, {0.1f, -1.5f}, {3, std::nullopt, -4}, {0.5, "in"}}; }

constexpr const char* kPatchText = R"({"version":2,"channel":255,"gain":0.25,"levels":[0.1,-1.5],"slots":[3,null,-4],)"
                                   R"("cue":{"at_secs":0.5,"name":"in"}})";

// optional and vector bring their own ==, so whole lists are compared at once; Cue has none and is
// compared member by member.
void expect_same(const Patch& a, const Patch& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.channel, b.channel);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.levels, b.levels);
  EXPECT_EQ(a.slots, b.slots);
  EXPECT_EQ(a.cue.at_secs, b.cue.at_secs);
  EXPECT_EQ(a.cue.name, b.cue.name);
}

TEST(JsonRecord, OptionalsListsOfValuesAndHeldRecordsRoundTrip) {
  EXPECT_EQ(to_text(sample_patch()), kPatchText);
  const auto read = from_text<Patch>(kPatchText);
  ASSERT_TRUE(read.has_value()) << read.error();
  expect_same(*read, sample_patch());

  // None is written as null and null reads as none; empty lists stay lists.
  Patch empty;
  // Here 7 is right: writing takes the member's present value, and the fallback 0 plays no part in
  // it.
  EXPECT_EQ(to_text(empty),
            R"({"version":7,"channel":0,"gain":null,"levels":[],"slots":[],"cue":{"at_secs":0.0,"name":""}})");
  // A null inside a list is an item, so [null] gives one empty slot and not an empty list.
  const auto none =
      from_text<Patch>(R"({"version":2,"channel":1,"gain":null,"levels":[],"slots":[null],"cue":[0,""]})");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->gain.has_value());
  EXPECT_EQ(none->slots, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
}

TEST(JsonRecord, AFieldOrTakesItsFallbackOnlyWhenItsKeyIsMissing) {
  const auto old = from_text<Patch>(R"({"channel":3,"gain":1,"levels":[1],"slots":[],"cue":[0,"a"]})");
  ASSERT_TRUE(old.has_value()) << old.error();
  EXPECT_EQ(old->version, 0u);  // the fallback, not the struct's 7
  EXPECT_EQ(old->channel, 3);

  struct Case {
    std::string text;
    const char* error;
  };
  // A key that is present with null is not missing, so version does not take its fallback. Five
  // values in the array form are refused rather than shifted or filled in. A bad list item is
  // reported under the list's key, without its position, as with "x" in levels.
  const Case cases[] = {
      {R"({"version":null,"channel":3,"gain":1,"levels":[],"slots":[],"cue":[0,"a"]})",
       "invalid patch: \"version\" is not an unsigned integer"},
      // The array form still needs every value.
      {R"([3,null,[],[],[0,"a"]])", "invalid patch: an array must hold exactly 6 values"},
      {R"({"version":1,"gain":1,"levels":[],"slots":[],"cue":[0,"a"]})", "invalid patch: missing key \"channel\""},
      {R"({"version":1,"channel":256,"gain":1,"levels":[],"slots":[],"cue":[0,"a"]})",
       "invalid patch: \"channel\" is out of range"},
      {R"({"version":1,"channel":-1,"gain":1,"levels":[],"slots":[],"cue":[0,"a"]})",
       "invalid patch: \"channel\" is not an unsigned integer"},
      {R"({"version":1,"channel":1,"gain":"1","levels":[],"slots":[],"cue":[0,"a"]})",
       "invalid patch: \"gain\" is not a number"},
      {R"({"version":1,"channel":1,"gain":1,"levels":[0.5,"x"],"slots":[],"cue":[0,"a"]})",
       "invalid patch: \"levels\" is not a number"},
      {R"({"version":1,"channel":1,"gain":1,"levels":[1e39],"slots":[],"cue":[0,"a"]})",
       "invalid patch: \"levels\" is out of range"},
      {R"({"version":1,"channel":1,"gain":1,"levels":[],"slots":[1.5],"cue":[0,"a"]})",
       "invalid patch: \"slots\" is not an integer"},
      {R"({"version":1,"channel":1,"gain":1,"levels":[],"slots":[],"cue":{"at_secs":0}})",
       "invalid cue: missing key \"name\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = from_text<Patch>(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(JsonRecord, ThePrettyFormIndentsByTwoAndEndsAtTheBrace) {
  EXPECT_EQ(platform::json::to_pretty_text(sample_patch()),
            "{\n"
            "  \"version\": 2,\n"
            "  \"channel\": 255,\n"
            "  \"gain\": 0.25,\n"
            "  \"levels\": [\n"
            "    0.1,\n"
            "    -1.5\n"
            "  ],\n"
            "  \"slots\": [\n"
            "    3,\n"
            "    null,\n"
            "    -4\n"
            "  ],\n"
            "  \"cue\": {\n"
            "    \"at_secs\": 0.5,\n"
            "    \"name\": \"in\"\n"
            "  }\n"
            "}");
  // The reader takes the line breaks and indents as plain white space, so both written forms read
  // as the same record.
  const auto read = from_text<Patch>(platform::json::to_pretty_text(sample_patch()));
  ASSERT_TRUE(read.has_value()) << read.error();
  expect_same(*read, sample_patch());
}

}  // namespace

namespace {

// A lane keeps its height when the text leaves it out, and shows its mood in
// capitals rather than in Mood's own texts.
struct Lane {
  std::uint32_t height = 40;
  Mood mood = Mood::Calm;
};

// Same shape and order as Choices<Mood>, but handed to a single field by type. The position gives
// the Mood, so "WILD" at index 1 is Mood::Wild.
struct ShoutedMoods {
  static constexpr std::array<std::string_view, 2> names = {"CALM", "WILD"};
};

}  // namespace

template <>
struct platform::json::Fields<Lane> {
  static constexpr std::string_view name = "lane";
  // FieldDefaulted keeps what a default Lane holds, 40, unlike FieldOr, which carries a fallback
  // of its own; changing the struct's default therefore changes how texts without "height" read.
  // FieldNamed swaps the texts for this field in both directions, and its key is still required.
  static constexpr auto fields = std::tuple{FieldDefaulted<Lane, std::uint32_t>{"height", &Lane::height},
                                            FieldNamed<Lane, Mood, ShoutedMoods>{"mood", &Lane::mood}};
};

namespace {

TEST(JsonRecord, AFieldDefaultedKeepsTheDefaultAndAFieldNamedTakesItsOwnTexts) {
  const auto read = from_text<Lane>(R"({"mood":"WILD"})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->height, 40u);
  EXPECT_EQ(read->mood, Mood::Wild);
  EXPECT_EQ(to_text(*read), R"({"height":40,"mood":"WILD"})");
  // The usual texts are not accepted beside the field's own: "wild" is refused although
  // Choices<Mood> has it.
  EXPECT_EQ(from_text<Lane>(R"({"height":2,"mood":"wild"})").error(), "invalid lane: unknown mood \"wild\"");
  EXPECT_EQ(from_text<Lane>(R"({"height":2})").error(), "invalid lane: missing key \"mood\"");
}

}  // namespace
