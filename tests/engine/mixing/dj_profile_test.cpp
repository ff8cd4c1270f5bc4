/*
 * Pins down the profile type in three respects: the exact contents of the built-in list, the
 * clamping of a fade length into a profile's range, and the JSON form in both directions. The
 * built-in profiles also serve as input to the clamping and JSON tests, so a changed value there
 * can fail several tests. Reading is checked both on text that to_json wrote and on hand-written
 * text, which shows what the reader accepts beyond the writer's own form. The tests share no
 * state.
 */
#include "engine/mixing/dj_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace engine::dj_profile {
namespace {

using crossfade::EqMode;
using djstyles::DjStyle;

TEST(BakedProfiles, NineInTheirOrderWithTheirExactTexts) {
  // One expected profile, spelled out as literals so that a change to a built-in value has to be
  // repeated here. Stem envelopes have no column, since they follow from `stems`.
  struct Row {
    const char* id;
    const char* name;
    ScoreWeights weights;
    std::optional<std::pair<double, double>> range;
    std::optional<EqMode> eq;
    bool stems;
    bool anchor;
    const char* description;
  };
  // Row order is part of the check, as rows are matched by index. The eight weights stand in the
  // order bpm, key, energy, frequency, rhythm, beat_position, phrase, bar_energy.
  const Row rows[] = {
      {"smooth_house",
       "Smooth house",
       {0.08, 0.15, 0.12, 0.18, 0.07, 0.10, 0.20, 0.10},
       std::pair{12.0, 24.0},
       EqMode::with(DjStyle::FilterSweep),
       false,
       true,
       "Long melodic fades anchored to phrase boundaries. Key compatibility matters; key + phrase carry the picker."},
      {"hiphop_cut",
       "Hip-hop cut",
       {0.12, 0.05, 0.10, 0.10, 0.22, 0.22, 0.08, 0.11},
       std::pair{1.0, 4.0},
       EqMode::with(DjStyle::ScratchCut),
       false,
       false,
       "Sharp scratches, very short fades, beat-aligned. Rhythm + downbeat lock dominate the picker."},
      {"festival_big_room",
       "Festival big-room",
       {0.08, 0.05, 0.18, 0.10, 0.08, 0.18, 0.13, 0.20},
       std::pair{3.0, 8.0},
       EqMode::with(DjStyle::DoubleDrop),
       true,
       true,
       "Drop-into-drop slams. Heavy bar-energy + downbeat alignment, short fades, stems killed early."},
      {"techno_hard_cut",
       "Techno Hard Cut",
       {0.15, 0.04, 0.10, 0.10, 0.25, 0.24, 0.06, 0.06},
       std::pair{0.5, 2.5},
       EqMode::with(DjStyle::Drop),
       false,
       false,
       "Phrase-boundary hard cuts, drum-sync priority. Rhythm + beat dominate; very short fades."},
      {"trap_slap",
       "Trap Slap",
       {0.10, 0.05, 0.15, 0.08, 0.20, 0.26, 0.07, 0.09},
       std::pair{2.0, 6.0},
       EqMode::with(DjStyle::BeatMash),
       true,
       false,
       "808-aware beat-locked transitions. Beat position + rhythm dominate; stem-aware vocal kill."},
      {"dnb_rush",
       "DnB Rush",
       {0.14, 0.04, 0.14, 0.08, 0.24, 0.18, 0.08, 0.10},
       std::pair{1.0, 3.0},
       EqMode::with(DjStyle::Drop),
       false,
       true,
       "Drop-aligned fast transitions. Rhythm + bar-energy dominate; tight 1-3s fades."},
      {"disco_loop",
       "Disco loop",
       {0.08, 0.10, 0.20, 0.22, 0.10, 0.08, 0.12, 0.10},
       std::pair{16.0, 32.0},
       EqMode::with(DjStyle::EchoOut),
       false,
       false,
       "Loop-long extended fades with an echo tail. Smooth frequency overlap + sustained energy carry the picker."},
      {"open_format",
       "Open Format",
       {0.10, 0.18, 0.18, 0.14, 0.10, 0.10, 0.12, 0.08},
       std::pair{8.0, 16.0},
       EqMode::with(DjStyle::FilterSweep),
       false,
       true,
       "Key-matched, energy-guided, genre-agnostic. Balanced weights with medium fades."},
      {"neutral",
       "Neutral",
       {0.08, 0.08, 0.20, 0.17, 0.12, 0.13, 0.10, 0.12},
       std::nullopt,
       std::nullopt,
       false,
       true,
       "Original engine defaults \xE2\x80\x94 no style bias."},
  };
  // A second call has to return the same list as the first.
  for (int call = 0; call < 2; ++call) {
    const auto profiles = baked_profiles();
    // Fatal on a mismatch, because the loop below indexes rows with the profiles' index.
    ASSERT_EQ(profiles.size(), std::size(rows));
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      const auto& p = profiles[i];
      const auto& r = rows[i];
      EXPECT_EQ(p.id, r.id);
      EXPECT_EQ(p.name, r.name) << r.id;
      EXPECT_EQ(p.description, r.description) << r.id;
      EXPECT_EQ(p.weights, r.weights) << r.id;
      EXPECT_EQ(p.fade_secs_range, r.range) << r.id;
      EXPECT_EQ(p.preferred_eq, r.eq) << r.id;
      EXPECT_EQ(p.stem_aware, r.stems) << r.id;
      // A stem-aware built-in carries the default envelopes, any other none at all.
      EXPECT_EQ(p.stem_envelopes, r.stems ? std::optional(crossfade::kDefaultStemEnvelopes) : std::nullopt) << r.id;
      EXPECT_EQ(p.phrase_anchor, r.anchor) << r.id;
      const auto& w = p.weights;
      // Weights of a built-in add up to 1; for neutral, 0.08 + 0.08 + 0.20 + 0.17 + 0.12 + 0.13 +
      // 0.10 + 0.12. The tolerance is there because such decimals are not exact in binary.
      EXPECT_NEAR(w.bpm + w.key + w.energy + w.frequency + w.rhythm + w.beat_position + w.phrase + w.bar_energy, 1.0,
                  1e-12)
          << r.id;
    }
  }
  EXPECT_EQ(DjStyleProfile::neutral(), baked_profiles().back());
  EXPECT_EQ(DjStyleProfile::trap_slap(), baked_profiles()[4]);
}

TEST(FadeRangeClamp, ClampsIntoAUsableRangeAndIgnoresAnyOther) {
  // Every ordered comparison with NaN is false, so a check for low above high would not catch a
  // NaN bound by itself.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double fade;
    std::optional<std::pair<double, double>> range;
    double expected;
  };
  // A fade of 8 s rises to 12 in a range of 12 to 24, falls to 2.5 in one of 0.5 to 2.5, and stays
  // put at the lower edge of 8 to 16. Without a range, or with a reversed or non-finite one, it
  // comes back unchanged. Equal bounds still count as a range and force their value.
  const Case cases[] = {
      {8.0, DjStyleProfile::smooth_house().fade_secs_range, 12.0},
      {8.0, DjStyleProfile::disco_loop().fade_secs_range, 16.0},
      {8.0, DjStyleProfile::techno_hard_cut().fade_secs_range, 2.5},
      {0.1, DjStyleProfile::techno_hard_cut().fade_secs_range, 0.5},
      {8.0, DjStyleProfile::open_format().fade_secs_range, 8.0},
      {8.0, std::nullopt, 8.0},
      {8.0, std::pair{24.0, 12.0}, 8.0},  // low above high
      {8.0, std::pair{nan, 12.0}, 8.0},
      {8.0, std::pair{1.0, inf}, 8.0},
      {8.0, std::pair{9.0, 9.0}, 9.0},
  };
  // Exact comparison works because the result is either the fade itself or one of the bounds.
  for (const auto& c : cases) EXPECT_EQ(fade_range_clamp(c.fade, c.range), c.expected);
}

TEST(ProfileJson, EveryProfileReadsBackFieldForField) {
  auto profiles = baked_profiles();
  // Eight different weights make a swapped pair visible after the round trip. They add up to 36,
  // so reading does not insist on a sum of 1.
  DjStyleProfile bare{"bare", "Bare",       "",   {1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt, std::nullopt,
                      false,  std::nullopt, false};
  DjStyleProfile odd = bare;
  // The quotes have to be escaped in the text and the two-byte é has to survive unchanged.
  odd.id = "odd \"quoted\" \xC3\xA9";
  // Off is a value in its own right: written as a plain null it would read back as an absent
  // preference and fail the comparison.
  odd.preferred_eq = EqMode::off();
  odd.fade_secs_range = std::pair{0.1, 1e9};
  odd.stem_envelopes = crossfade::StemEnvelopes{{0.1, 0.2, 0.3, -0.4}, {1, 2, 3, 4}, {-1, 0.5, 0, 1}, {0, 1, 1, 0}};
  profiles.push_back(bare);
  profiles.push_back(odd);
  for (const auto& p : profiles) {
    const auto read = platform::json::from_text<DjStyleProfile>(to_json(p));
    ASSERT_TRUE(read.has_value()) << p.id << ": " << read.error();
    EXPECT_EQ(*read, p) << p.id;
  }
}

TEST(ProfileJson, WritesEveryKeyInOrderWithAbsentOptionalsAsNull) {
  // Escapes are not processed inside raw literals, so the dash's UTF-8 bytes sit in an ordinary
  // literal between them. The output is compact, unlike the store's files, and 0.20 is written as
  // 0.2.
  EXPECT_EQ(to_json(DjStyleProfile::neutral()),
            R"({"id":"neutral","name":"Neutral","description":"Original engine defaults )"
            "\xE2\x80\x94"
            R"( no style bias.","weights":{"bpm":0.08,"key":0.08,"energy":0.2,"frequency":0.17,"rhythm":0.12,)"
            R"("beat_position":0.13,"phrase":0.1,"bar_energy":0.12},"preferred_eq":null,"fade_secs_range":null,)"
            R"("stem_aware":false,"stem_envelopes":null,"phrase_anchor":true})");
  const std::string trap = to_json(DjStyleProfile::trap_slap());
  // A style is written as an object with the key Dj, and whole numbers keep their fraction, as in
  // 2.0. Only a fragment is compared, up to the first envelope.
  EXPECT_NE(trap.find(R"("preferred_eq":{"Dj":"BeatMash"},"fade_secs_range":[2.0,6.0],"stem_aware":true,)"
                      R"("stem_envelopes":{"drums":{"delay_frac":0.25,"duration_scale":0.75,"gain":1.0,"pan":0.0},)"),
            std::string::npos)
      << trap;
}

TEST(ProfileJson, ReadsWhatTheFormAllowsAndRefusesTheRest) {
  const std::string weights =
      R"("weights":{"bpm":1,"key":0,"energy":0,"frequency":0,"rhythm":0,"beat_position":0,"phrase":0,"bar_energy":0})";
  // Holds the four leading keys without the opening brace, so the object cases differ only in
  // their tails.
  const std::string head = R"("id":"x","name":"X","description":"d",)" + weights;
  struct Case {
    std::string text;
    bool reads;
  };
  // Optional keys may be missing or null and unknown ones are skipped, but both booleans are
  // required and a repeated key is refused. The array form takes all nine values by position; with
  // the last one dropped, even though the rest fit, it fails.
  const Case cases[] = {
      {"{" + head + R"(,"stem_aware":false,"phrase_anchor":true})", true},
      {"{" + head + R"(,"stem_aware":false,"phrase_anchor":true,"preferred_eq":null,"unknown":[1]})", true},
      {"{" + head + R"(,"stem_aware":false,"phrase_anchor":true,"preferred_eq":{"Off":null}})", true},
      {"{" + head + R"(,"phrase_anchor":true})", false},                              // no stem_aware
      {"{" + head + R"(,"stem_aware":false})", false},                                // no phrase_anchor
      {"{" + head + R"(,"stem_aware":false,"phrase_anchor":true,"id":"y"})", false},  // id twice
      {"{" + head + R"(,"stem_aware":false,"phrase_anchor":true,"preferred_eq":"drop"})", false},
      {"{" + head + R"(,"stem_aware":false,"phrase_anchor":true,"fade_secs_range":[1,2,3]})", false},
      {"{" + head + R"(,"stem_aware":false,"phrase_anchor":true,"stem_envelopes":{"drums":[0,1]}})", false},
      {R"(["x","X","d",[1,0,0,0,0,0,0,0],{"Dj":"Drop"},[1,2],true,null,false])", true},
      {R"(["x","X","d",[1,0,0,0,0,0,0,0],{"Dj":"Drop"},[1,2],true,null])", false},
  };
  for (const auto& c : cases) {
    const auto read = platform::json::from_text<DjStyleProfile>(c.text);
    EXPECT_EQ(read.has_value(), c.reads) << c.text << (read ? "" : ": " + read.error());
  }
  // stem_aware is true here with no envelopes given, and the reader leaves them absent instead of
  // filling in the defaults that the built-in profiles have.
  const auto bare =
      platform::json::from_text<DjStyleProfile>("{" + head + R"(,"stem_aware":true,"phrase_anchor":false})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->preferred_eq, std::nullopt);
  EXPECT_EQ(bare->fade_secs_range, std::nullopt);
  EXPECT_EQ(bare->stem_envelopes, std::nullopt);
  EXPECT_TRUE(bare->stem_aware);
  const auto array = platform::json::from_text<DjStyleProfile>(
      R"(["x","X","d",[1,0,0,0,0,0,0,0],{"Dj":"Drop"},[1,2],true,null,false])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->preferred_eq, EqMode::with(DjStyle::Drop));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(array->fade_secs_range, (std::pair{1.0, 2.0}));
}

}  // namespace
}  // namespace engine::dj_profile
