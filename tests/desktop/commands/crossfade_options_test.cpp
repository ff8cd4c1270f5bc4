// The page's crossfade options: reading them (object and array forms), the
// engine config they make and the merge of stem overrides into a profile.
#include <gtest/gtest.h>

#include <string>

#include "desktop/commands/args.h"
#include "desktop/commands/crossfade_options.h"

namespace {

using desktop::commands::apply_stem_overrides_to_profile;
using desktop::commands::Args;
using desktop::commands::CrossfadeOptions;
using desktop::commands::Json;
using desktop::commands::StemOverridesPayload;
using engine::crossfade::CrossfadeConfig;
using engine::crossfade::EqMode;
using engine::crossfade::kDefaultStemEnvelopes;
using engine::crossfade::StemEnvelope;
using engine::dj_profile::DjStyleProfile;
using engine::djstyles::DjStyle;

// The text is pasted unescaped after the key, so it must be valid JSON: "{}" becomes
// {"options":{}}. Going through Args, and not straight to the struct, gives errors the command
// name and key that the malformed cases compare.
std::expected<CrossfadeOptions, std::string> read(const std::string& options_json) {
  return Args::parse(R"({"options":)" + options_json + "}").get<CrossfadeOptions>("generate_crossfade", "options");
}

// A failed read marks the test as failed but does not end it. Default options are returned, so
// expectations after the first failure are then checked against the defaults.
CrossfadeOptions options(const std::string& json) {
  auto o = read(json);
  EXPECT_TRUE(o) << json << ": " << (o ? "" : o.error());
  return o.value_or(CrossfadeOptions{});
}

// Times that were not given stay nullopt instead of becoming 0, because 0 is a position a caller
// may ask for.
TEST(CrossfadeOptions, EmptyOptionsGiveTheJamDefaults) {
  const CrossfadeConfig c = options("{}").to_config();
  EXPECT_EQ(c.bpm_a, std::nullopt);
  EXPECT_EQ(c.bpm_b, std::nullopt);
  EXPECT_EQ(c.max_lead_secs, 15.0);
  EXPECT_EQ(c.preferred_exit_time, std::nullopt);
  EXPECT_EQ(c.preferred_entry_time, std::nullopt);
  EXPECT_EQ(c.fade_secs, 8.0);
  EXPECT_TRUE(c.beat_snap);
  EXPECT_TRUE(c.phrase_anchor);
  EXPECT_FALSE(c.stem_aware);
  EXPECT_EQ(c.curve, 1);
  EXPECT_EQ(c.eq, EqMode::with(DjStyle::Smooth));
  // Null is the same as absent.
  const CrossfadeConfig n =
      options(R"({"duration_secs":null,"curve":null,"dj_style":null,"beat_align":null,"stem_overrides":null})")
          .to_config();
  EXPECT_EQ(n.fade_secs, 8.0);
  EXPECT_TRUE(n.beat_snap);
  EXPECT_EQ(n.eq, EqMode::with(DjStyle::Smooth));
}

// Case and blanks count in both texts, and an unknown text is no error. It falls back to what an
// absent field gives: curve 1 and the Smooth style. So "s-curve" gives 2, while "S-Curve" and
// "s-curve " with its trailing blank both give 1.
TEST(CrossfadeOptions, CurveAndStyleTextsAreMatchedExactly) {
  struct Case {
    const char* curve;
    int code;
  };
  for (const auto& c : {Case{"linear", 0}, Case{"s-curve", 2}, Case{"S-Curve", 1}, Case{"S-CURVE", 1},
                        Case{"Linear", 1}, Case{"equal-power", 1}, Case{"", 1}, Case{"s-curve ", 1}}) {
    EXPECT_EQ(options(Json{{"curve", c.curve}}.dump()).to_config().curve, c.code) << c.curve;
  }
  struct Style {
    const char* text;
    EqMode mode;
  };
  // "none" and "off" are two spellings of one result. The last three rows show the fallback: a
  // capital letter, or the enumerator's own name EchoOut in place of "echo", ends as Smooth.
  const Style styles[] = {
      {"drop", EqMode::with(DjStyle::Drop)},
      {"echo", EqMode::with(DjStyle::EchoOut)},
      {"filter", EqMode::with(DjStyle::FilterSweep)},
      {"backspin", EqMode::with(DjStyle::Backspin)},
      {"doubledrop", EqMode::with(DjStyle::DoubleDrop)},
      {"beatmash", EqMode::with(DjStyle::BeatMash)},
      {"powerdown", EqMode::with(DjStyle::PowerDown)},
      {"scratchcut", EqMode::with(DjStyle::ScratchCut)},
      {"none", EqMode::off()},
      {"off", EqMode::off()},
      {"smooth", EqMode::with(DjStyle::Smooth)},
      {"Drop", EqMode::with(DjStyle::Smooth)},
      {"OFF", EqMode::with(DjStyle::Smooth)},
      {"EchoOut", EqMode::with(DjStyle::Smooth)},
  };
  for (const auto& s : styles) {
    EXPECT_EQ(options(Json{{"dj_style", s.text}}.dump()).to_config().eq, s.mode) << s.text;
  }
}

// The conversion neither clamps nor replaces: -3 stays -3.0, although a negative fade has no
// length.
TEST(CrossfadeOptions, NumbersAndFlagsPassUnchanged) {
  const CrossfadeConfig c =
      options(R"({"duration_secs":-3,"beat_align":false,"preferred_exit_time":61.5,"preferred_entry_time":0})")
          .to_config();
  EXPECT_EQ(c.fade_secs, -3.0);
  EXPECT_FALSE(c.beat_snap);
  EXPECT_EQ(c.preferred_exit_time, 61.5);
  // Zero is a value that was given, so it must not be taken for an absent one. In the same way the
  // zero duration below stays 0.0 and does not turn into the default 8.0.
  EXPECT_EQ(c.preferred_entry_time, 0.0);
  EXPECT_EQ(options(R"({"duration_secs":0})").to_config().fade_secs, 0.0);
  // Only enabled overrides make the render stem-aware.
  EXPECT_FALSE(options(R"({"stem_overrides":{}})").to_config().stem_aware);
  // Settings for a stem do not count while the switch is false. The next line is the reverse: the
  // switch alone is enough, with no stem named.
  EXPECT_FALSE(options(R"({"stem_overrides":{"enabled":false,"vocals":{"gain":0}}})").to_config().stem_aware);
  EXPECT_TRUE(options(R"({"stem_overrides":{"enabled":true}})").to_config().stem_aware);
}

TEST(CrossfadeOptions, ArrayFormsFollowTheFieldOrder) {
  const CrossfadeConfig a = options(R"([8, "linear", "none", true, null, null, null])").to_config();
  const CrossfadeConfig o =
      options(R"({"duration_secs":8,"curve":"linear","dj_style":"none","beat_align":true})").to_config();
  EXPECT_EQ(a.fade_secs, o.fade_secs);
  // Curve 0 and the mode off both differ from the defaults, 1 and Smooth, so they show that the
  // second and third positions were really read.
  EXPECT_EQ(a.curve, 0);
  EXPECT_EQ(a.eq, EqMode::off());
  EXPECT_EQ(a.beat_snap, o.beat_snap);
  EXPECT_EQ(a.stem_aware, o.stem_aware);

  // StemEnvelopeOverride's array is gain, delay_frac, duration_scale,
  // muted, pan.
  const CrossfadeOptions s = options(R"({"stem_overrides":[true, [0.5, 0.1, 0.9, false, -1], null, null, null]})");
  // Both levels are optional. The assertion stops the test before the dereference below, which
  // would be undefined on an empty one.
  ASSERT_TRUE(s.stem_overrides && s.stem_overrides->vocals);
  // The first element of the outer array is the enabled switch and the second is vocals. The five
  // inner values all differ, so two swapped positions would show.
  const auto& v = *s.stem_overrides->vocals;
  EXPECT_EQ(v.gain, 0.5);
  EXPECT_EQ(v.delay_frac, 0.1);
  EXPECT_EQ(v.duration_scale, 0.9);
  EXPECT_EQ(v.muted, false);
  EXPECT_EQ(v.pan, -1.0);
}

// An array form must have exactly as many elements as the struct has fields: 7, 5 and 5. One too
// short names the struct and its size; one too long gives only its length. An error deep inside,
// as in the drums array of 4, still carries the outer key `options` in its prefix. Scalars are not
// converted: 1 is no boolean and "8" is no number.
TEST(CrossfadeOptions, MalformedOptionsAreArgumentErrors) {
  const std::string prefix = "invalid args `options` for command `generate_crossfade`: ";
  struct Case {
    const char* json;
    const char* reason;
  };
  const Case cases[] = {
      {R"([8, "linear", "none", true, null, null])",
       "invalid length 6, expected struct CrossfadeOptions with 7 elements"},
      {R"([8, "linear", "none", true, null, null, null, null])", "invalid length 8, expected fewer elements in array"},
      {R"({"stem_overrides":[true]})", "invalid length 1, expected struct StemOverridesPayload with 5 elements"},
      {R"({"stem_overrides":{"drums":[1, 2, 3, false]}})",
       "invalid length 4, expected struct StemEnvelopeOverride with 5 elements"},
      {R"({"stem_overrides":{"drums":[1, 2, 3, false, 0, 0]}})", "invalid length 6, expected fewer elements in array"},
      {R"({"beat_align":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"curve":2})", "invalid type: integer `2`, expected a string"},
      {R"({"duration_secs":"8"})", "invalid type: string \"8\", expected f64"},
  };
  for (const auto& c : cases) {
    const auto o = read(c.json);
    // This must stop the test on success, since error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(o) << c.json;
    EXPECT_EQ(o.error(), prefix + c.reason) << c.json;
  }
  // The helper above always adds the key, so the missing key needs a parse of its own.
  const auto missing = Args::parse("{}").get<CrossfadeOptions>("generate_crossfade", "options");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), prefix + "command generate_crossfade missing required key options");
}

// A profile with envelopes of its own, so that each merge shows which value
// it took.
DjStyleProfile with_envelopes() {
  // Sixteen different numbers, 0.1 to 1.6. Vocals are the third group, so the merge cases below
  // start from 0.9, 1.0, 1.1, 1.2.
  DjStyleProfile p = DjStyleProfile::neutral();
  p.stem_envelopes = engine::crossfade::StemEnvelopes{
      {0.1, 0.2, 0.3, 0.4}, {0.5, 0.6, 0.7, 0.8}, {0.9, 1.0, 1.1, 1.2}, {1.3, 1.4, 1.5, 1.6}};
  return p;
}

// The JSON must not be null, because the optional is dereferenced unchecked. The result is a
// value, as the options holding it end with this statement.
StemOverridesPayload overrides(const std::string& json) {
  return *options(R"({"stem_overrides":)" + json + "}").stem_overrides;
}

// An absent switch counts as off, so the muted vocals in the last case have no effect. Whole
// profiles are compared, which covers the stem_aware flag too.
TEST(StemOverrides, AbsentOrDisabledOverridesChangeNothing) {
  const DjStyleProfile p = with_envelopes();
  EXPECT_EQ(apply_stem_overrides_to_profile(p, nullptr), p);
  const auto off = overrides(R"({"enabled":false,"vocals":{"gain":0}})");
  EXPECT_EQ(apply_stem_overrides_to_profile(p, &off), p);
  const auto unset = overrides(R"({"vocals":{"muted":true}})");
  EXPECT_EQ(apply_stem_overrides_to_profile(p, &unset), p);
}

TEST(StemOverrides, EnabledOverridesMergeIntoTheEnvelopes) {
  // Without envelopes of its own the profile gets the default set.
  const auto bare = overrides(R"({"enabled":true})");
  DjStyleProfile neutral = DjStyleProfile::neutral();
  ASSERT_FALSE(neutral.stem_envelopes);
  const DjStyleProfile merged = apply_stem_overrides_to_profile(neutral, &bare);
  EXPECT_EQ(merged.stem_envelopes, kDefaultStemEnvelopes);
  EXPECT_TRUE(merged.stem_aware);
  // The two fields a merge may change are put back before the whole profiles are compared, so a
  // change to a third field would fail here.
  DjStyleProfile rest = merged;
  rest.stem_envelopes = neutral.stem_envelopes;
  rest.stem_aware = neutral.stem_aware;
  EXPECT_EQ(rest, neutral);  // nothing else changed

  struct Case {
    const char* what;
    const char* json;
    StemEnvelope vocals;  // (delay_frac, duration_scale, gain, pan)
  };
  // Each override replaces its own number and leaves the others: a gain of 0.8 turns 0.9, 1.0,
  // 1.1, 1.2 into 0.9, 1.0, 0.8, 1.2. Muting is written as gain 0.0 and beats a gain given beside
  // it. Values are not limited, so a delay of -0.5 and a gain of 3 come through.
  const Case cases[] = {
      {"muted wins over gain", R"({"muted":true,"gain":0.8})", {0.9, 1.0, 0.0, 1.2}},
      {"gain alone", R"({"gain":0.8})", {0.9, 1.0, 0.8, 1.2}},
      {"muted false restores nothing", R"({"muted":false})", {0.9, 1.0, 1.1, 1.2}},
      {"pan alone", R"({"pan":-1})", {0.9, 1.0, 1.1, -1.0}},
      {"delay and length", R"({"delay_frac":-0.5,"duration_scale":2})", {-0.5, 2.0, 1.1, 1.2}},
      {"a gain of 3 passes", R"({"gain":3})", {0.9, 1.0, 3.0, 1.2}},
  };
  for (const auto& c : cases) {
    const auto o = overrides(std::string(R"({"enabled":true,"vocals":)") + c.json + "}");
    const DjStyleProfile p = apply_stem_overrides_to_profile(with_envelopes(), &o);
    ASSERT_TRUE(p.stem_envelopes) << c.what;
    EXPECT_EQ(p.stem_envelopes->vocals, c.vocals) << c.what;
    EXPECT_EQ(p.stem_envelopes->drums, with_envelopes().stem_envelopes->drums) << c.what;
    EXPECT_TRUE(p.stem_aware) << c.what;
  }

  // Each stem takes its own override; the defaults fill the rest.
  const auto all = overrides(
      R"({"enabled":true,"drums":{"gain":0.5},"bass":{"muted":true},"other":{"pan":0.25},"vocals":{"duration_scale":0.1}})");
  // One number in each envelope comes from the override: drums gain 0.5, bass gain 0.0 through
  // muting, other pan 0.25, vocals duration scale 0.1. The rest repeat the engine's default set as
  // literals, so a change to those defaults must be made here as well.
  const auto e = *apply_stem_overrides_to_profile(DjStyleProfile::neutral(), &all).stem_envelopes;
  EXPECT_EQ(e.drums, (StemEnvelope{0.25, 0.75, 0.5, 0.0}));
  EXPECT_EQ(e.bass, (StemEnvelope{0.0, 0.4, 0.0, 0.0}));
  EXPECT_EQ(e.other, (StemEnvelope{0.0, 1.0, 1.0, 0.25}));
  EXPECT_EQ(e.vocals, (StemEnvelope{-0.25, 0.1, 1.0, 0.0}));
}

}  // namespace
