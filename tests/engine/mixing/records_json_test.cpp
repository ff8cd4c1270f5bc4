/*
 * Pins down the JSON text of score weights, DJ styles, EQ modes and stem envelopes, in both
 * directions. Values are written with to_json, compared with literal text or read back, and the
 * readers are also given hand-written text that they must accept or refuse. A reader returns
 * either a value or an error string, so the tests check success before they dereference the
 * result. The error wording is compared too, which makes the messages part of the contract.
 */
#include "engine/mixing/records_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

namespace engine::mixing {
namespace {

using crossfade::EqMode;
using crossfade::StemEnvelope;
using crossfade::StemEnvelopes;
using dj_profile::ScoreWeights;
using djstyles::DjStyle;

constexpr ScoreWeights kWeights{.bpm = 0.2,
                                .key = 0.15,
                                .energy = 0.1,
                                .frequency = 0.05,
                                .rhythm = 0.1,
                                .beat_position = 0.2,
                                .phrase = 0.15,
                                .bar_energy = 0.05};

// ---- ScoreWeights ----

TEST(ScoreWeightsJson, WritesTheEightKeysInDeclarationOrder) {
  EXPECT_EQ(to_json(kWeights, JsonLayout::Compact),
            R"({"bpm":0.2,"key":0.15,"energy":0.1,"frequency":0.05,"rhythm":0.1,"beat_position":0.2,)"
            R"("phrase":0.15,"bar_energy":0.05})");
  const std::string pretty = to_json(kWeights, JsonLayout::Pretty);
  // The opening 15 characters reach through the first comma, which fixes the two-space indent and
  // the space after the colon without spelling out the whole layout.
  EXPECT_EQ(pretty.substr(0, 15), "{\n  \"bpm\": 0.2,");
  EXPECT_EQ(pretty.back(), '}');
}

TEST(ScoreWeightsJson, ReadsBackWhatItWrites) {
  for (JsonLayout layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
    // Reading back compares doubles exactly, so the writer has to print enough digits to restore
    // 0.15 and the others bit for bit.
    const auto back = platform::json::from_text<ScoreWeights>(to_json(kWeights, layout));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, kWeights);
  }
}

TEST(ScoreWeightsJson, AcceptsExtraKeysIntegersAndTheArrayForm) {
  // The keys stand in reverse order with values 8 down to 1, so a reader that went by position
  // instead of by name would fail. The unknown key holds a string, which must not count as a
  // mistyped weight.
  const auto extra = platform::json::from_text<ScoreWeights>(
      R"({"foo":"x","bar_energy":8,"phrase":7,"beat_position":6,"rhythm":5,"frequency":4,"energy":3,"key":2,"bpm":1})");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(*extra, (ScoreWeights{1, 2, 3, 4, 5, 6, 7, 8}));
  const auto array = platform::json::from_text<ScoreWeights>("[1, 2, 3, 4, 5, 6, 7, 8.5]");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, (ScoreWeights{1, 2, 3, 4, 5, 6, 7, 8.5}));
}

TEST(ScoreWeightsJson, RefusesIncompleteRepeatedOrMistypedRecords) {
  // Seven of the eight members without braces. Each object case below closes or extends this text,
  // so bar_energy or the repeated key is the one thing wrong with it.
  const std::string seven = R"("bpm":1,"key":2,"energy":3,"frequency":4,"rhythm":5,"beat_position":6,"phrase":7)";
  struct Case {
    std::string text, error;
  };
  for (const Case& c : {
           Case{"{" + seven + "}", "invalid score weights: missing key \"bar_energy\""},
           Case{"{" + seven + R"(,"bar_energy":"8"})", "invalid score weights: \"bar_energy\" is not a number"},
           Case{"{" + seven + R"(,"bar_energy":null})", "invalid score weights: \"bar_energy\" is not a number"},
           Case{"{" + seven + R"(,"bar_energy":8,"key":2})", "invalid score weights: duplicate key \"key\""},
           Case{"[1, 2, 3, 4, 5, 6, 7]", "invalid score weights: an array must hold exactly 8 values"},
           Case{"[1, 2, 3, 4, 5, 6, 7, 8, 9]", "invalid score weights: an array must hold exactly 8 values"},
           Case{"[1, 2, 3, 4, 5, 6, 7, true]", "invalid score weights: \"bar_energy\" is not a number"},
           Case{"0.5", "invalid score weights: not an object or an array"},
       }) {
    const auto r = platform::json::from_text<ScoreWeights>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // rfind with start 0 can match at the front alone, so this is a prefix test. The parser's own
  // message after the prefix is left open.
  EXPECT_EQ(platform::json::from_text<ScoreWeights>("{").error().rfind("invalid score weights: ", 0), 0u);
}

TEST(ScoreWeightsJson, NonFiniteWeightIsWrittenAsNull) {
  ScoreWeights w = kWeights;
  // JSON has no NaN, so the writer puts null. The reader refuses null for a weight, as the
  // bar_energy case above shows, so such a record is not expected to read back.
  w.rhythm = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(to_json(w, JsonLayout::Compact).find(R"("rhythm":null)"), std::string::npos);
}

// ---- DjStyle and EqMode ----

TEST(DjStyleJson, NineNamesMatchedExactly) {
  const char* names[] = {"Smooth",     "Drop",     "EchoOut",   "FilterSweep", "Backspin",
                         "DoubleDrop", "BeatMash", "PowerDown", "ScratchCut"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // The names above must follow the order of kAllStyles, because the two are paired by index.
    const DjStyle style = djstyles::kAllStyles[i];
    EXPECT_EQ(to_json(style), "\"" + std::string(names[i]) + "\"");
    // A style is read here through the EQ mode that carries it, so the quoted name is wrapped as
    // the value of "Dj".
    const auto back = eq_mode_from_json(R"({"Dj":)" + to_json(style) + "}");
    ASSERT_TRUE(back) << names[i];
    EXPECT_EQ(*back, EqMode::with(style));
  }
  // Wrong case, an inner space, a number and null are all refused: names match character for
  // character.
  for (const std::string bad : {R"("drop")", R"("SMOOTH")", R"("Scratch Cut")", "3", "null"}) {
    EXPECT_FALSE(eq_mode_from_json(R"({"Dj":)" + bad + "}")) << bad;
  }
  EXPECT_EQ(eq_mode_from_json(R"({"Dj":"drop"})").error(), "invalid EQ mode: unknown style \"drop\"");
}

TEST(EqModeJson, OffAndDjRoundTrip) {
  EXPECT_EQ(to_json(EqMode::off()), R"("Off")");
  EXPECT_EQ(to_json(EqMode::with(DjStyle::Drop)), R"({"Dj":"Drop"})");
  struct Case {
    const char* text;
    EqMode mode;
  };
  // Off has two accepted spellings, the bare string and an object with a null value, though
  // to_json writes the bare string.
  for (const Case& c : {Case{R"("Off")", EqMode::off()}, Case{R"({"Off": null})", EqMode::off()},
                        Case{R"({"Dj": "Drop"})", EqMode::with(DjStyle::Drop)},
                        Case{R"({"Dj": "FilterSweep"})", EqMode::with(DjStyle::FilterSweep)}}) {
    const auto r = eq_mode_from_json(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.mode) << c.text;
  }
}

TEST(EqModeJson, RefusesOtherShapes) {
  // Dj needs a style and Off takes nothing but null. An object must hold exactly one member, so {}
  // fails, and so do Dj beside Off and Dj given twice.
  for (const char* bad : {R"("Dj")", R"({"Dj": null})", R"({"Dj": "drop"})", R"({"Dj": "Drop", "Off": null})",
                          R"({"Dj": "Drop", "Dj": "Smooth"})", R"({"Off": 1})", R"("off")", "{}", "null"}) {
    const auto r = eq_mode_from_json(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().rfind("invalid EQ mode: ", 0), 0u) << r.error();
  }
}

// ---- Stem envelopes ----

// A set of stem envelopes whose drums are `drums`, the other three plain:
// one envelope read the way a profile's set is read.
std::string with_drums(std::string_view drums) {
  // The three plain envelopes carry just the two required keys and are valid, so a failure in the
  // set can come from drums alone.
  const std::string e = R"({"delay_frac": 0, "duration_scale": 1})";
  return R"({"drums":)" + std::string(drums) + R"(,"bass":)" + e + R"(,"vocals":)" + e + R"(,"other":)" + e + "}";
}

TEST(StemEnvelopeJson, GainAndPanDefaultWhenAbsent) {
  struct Case {
    const char* text;
    StemEnvelope envelope;
  };
  // In the array form the order is delay_frac, duration_scale, gain, pan, and a shorter array
  // leaves out values from the end. An absent gain becomes 1.0 and an absent pan 0.0, so [0.1,
  // 0.5, 0.8] reads as gain 0.8 with pan 0.0.
  for (const Case& c : {
           Case{R"({"delay_frac": 0.1, "duration_scale": 0.5})", {0.1, 0.5, 1.0, 0.0}},
           Case{R"({"pan": -0.5, "delay_frac": -0.25, "duration_scale": 2, "x": 1})", {-0.25, 2.0, 1.0, -0.5}},
           Case{"[0.1, 0.5]", {0.1, 0.5, 1.0, 0.0}},
           Case{"[0.1, 0.5, 0.8]", {0.1, 0.5, 0.8, 0.0}},
           Case{"[0.1, 0.5, 0.8, 0.3]", {0.1, 0.5, 0.8, 0.3}},
       }) {
    const auto r = stem_envelopes_from_json(with_drums(c.text));
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->drums, c.envelope) << c.text;
  }
}

TEST(StemEnvelopeJson, RefusesMissingRequiredOrRepeatedKeys) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Errors name the stem before the problem. A repeated key is worded "repeated key" here but
  // "duplicate key" for score weights, so the two expected texts cannot be shared.
  for (const Case& c : {
           Case{R"({"delay_frac": 0.1})", "invalid stem envelopes: drums: missing key \"duration_scale\""},
           Case{R"({"delay_frac": 0.1, "duration_scale": 0.5, "gain": 1, "gain": 2})",
                "invalid stem envelopes: drums: repeated key \"gain\""},
           Case{"[0.1, true]", "invalid stem envelopes: drums: \"duration_scale\" is not a number"},
           Case{"\"x\"", "invalid stem envelopes: drums: not an object or an array"},
           Case{"[0.1]", "invalid stem envelopes: drums: an array must hold 2 to 4 values"},
           Case{"[0.1, 0.5, 1, 0, 9]", "invalid stem envelopes: drums: an array must hold 2 to 4 values"},
       }) {
    const auto r = stem_envelopes_from_json(with_drums(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(StemEnvelopesJson, DefaultSetRoundTripsInStemOrder) {
  const StemEnvelopes& d = crossfade::kDefaultStemEnvelopes;
  EXPECT_EQ(d.drums, (StemEnvelope{0.25, 0.75, 1.0, 0.0}));
  EXPECT_EQ(d.bass, (StemEnvelope{0.0, 0.4, 1.0, 0.0}));
  EXPECT_EQ(d.vocals, (StemEnvelope{-0.25, 0.5, 1.0, 0.0}));
  EXPECT_EQ(d.other, (StemEnvelope{0.0, 1.0, 1.0, 0.0}));
  const std::string compact = to_json(d, JsonLayout::Compact);
  // These 72 characters cover the whole drums member with its trailing comma. Whole numbers keep a
  // decimal, 1.0 and not 1.
  EXPECT_EQ(compact.substr(0, 72), R"({"drums":{"delay_frac":0.25,"duration_scale":0.75,"gain":1.0,"pan":0.0},)");
  EXPECT_LT(compact.find("\"bass\""), compact.find("\"vocals\""));
  EXPECT_LT(compact.find("\"vocals\""), compact.find("\"other\""));
  const auto back = stem_envelopes_from_json(to_json(d, JsonLayout::Pretty));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, d);
}

TEST(StemEnvelopesJson, EveryStemRequiredAndCheckedInside) {
  const std::string e = R"({"delay_frac": 0, "duration_scale": 1})";
  struct Case {
    std::string text, error;
  };
  // Unlike a single envelope, the set has no array form, so [] is refused as not being an object.
  // Problems inside a stem are reported under that stem's name.
  for (const Case& c : {
           Case{R"({"drums":)" + e + R"(,"bass":)" + e + R"(,"vocals":)" + e + "}",
                "invalid stem envelopes: missing key \"other\""},
           Case{R"({"drums":)" + e + R"(,"bass":{"delay_frac": 0},"vocals":)" + e + R"(,"other":)" + e + "}",
                "invalid stem envelopes: bass: missing key \"duration_scale\""},
           Case{R"({"drums":{"delay_frac":0,"duration_scale":1,"pan":1,"pan":0},"bass":)" + e + R"(,"vocals":)" + e +
                    R"(,"other":)" + e + "}",
                "invalid stem envelopes: drums: repeated key \"pan\""},
           Case{"[]", "invalid stem envelopes: not an object"},
       }) {
    const auto r = stem_envelopes_from_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace engine::mixing
