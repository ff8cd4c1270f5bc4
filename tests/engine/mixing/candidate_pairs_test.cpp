/*
 * Checks how an exit zone of one song is matched with an entry zone of another, from the single
 * terms up to the ranked list. The early tests fix tempo match, key match and zone bonuses on
 * their own. The later ones rebuild whole scores from those numbers: 0.2 times the tempo match,
 * plus 0.2 times the key match, plus the exit bonus and the entry bonus. A changed bonus or weight
 * therefore fails in several places. The tests share no state, just small builders for keys and
 * zones.
 */
#include "engine/mixing/candidate_pairs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine::candidates {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

key::KeyResult key_of(key::PitchClass tonic, key::Mode mode) {
  key::KeyResult k;
  k.tonic = tonic;
  k.mode = mode;
  return k;
}

// Gives each zone the same length and third value, so zones in these tests differ by start and
// kind alone.
Zone zone(double start, ZoneType kind) { return {start, start + 8.0, 0.5, kind}; }

TEST(BpmMatch, EqualHalfAndDoubleTempoMatchFully) {
  struct Case {
    double a, b, expected;
  };
  // The expected values follow exp(-d * d / 50), with d the smallest gap left after trying the
  // tempos as they are and with one halved or doubled. For 70 and 170, halving 170 gives 85, so d
  // is 15 and the match exp(-4.5); for 90 and 180.5, d is 0.25.
  for (const Case& c :
       {Case{128, 64, 1.0}, Case{64, 128, 1.0}, Case{128, 128, 1.0}, Case{120, 125, std::exp(-0.5)},
        Case{120, 130, std::exp(-2.0)}, Case{90, 180.5, std::exp(-0.25 * 0.25 / 50)}, Case{70, 170, std::exp(-4.5)}}) {
    EXPECT_NEAR(bpm_match(c.a, c.b), c.expected, 1e-12) << c.a << " vs " << c.b;
  }
}

TEST(BpmMatch, NaNTermsCountAsAbsent) {
  // Infinite tempos make every term NaN or 0; the match stays in 0 … 1.
  for (auto [a, b] : {std::pair{kNaN, 120.0}, std::pair{120.0, kNaN}, std::pair{kInf, kInf}, std::pair{kInf, 120.0}}) {
    const double m = bpm_match(a, b);
    EXPECT_FALSE(std::isnan(m));
    EXPECT_GE(m, 0.0);
    EXPECT_LE(m, 1.0);
  }
  // Infinity minus infinity is NaN, halved or not, so no term is left and the match must be 0
  // although the tempos compare equal.
  EXPECT_EQ(bpm_match(kInf, kInf), 0.0);
}

TEST(ParseCamelot, NumberBeforeTheLastCharacter) {
  EXPECT_EQ(parse_camelot("8A"), (std::pair<std::uint32_t, char>{8, 'A'}));
  EXPECT_EQ(parse_camelot("12B"), (std::pair<std::uint32_t, char>{12, 'B'}));
  EXPECT_EQ(parse_camelot("1A"), (std::pair<std::uint32_t, char>{1, 'A'}));
}

TEST(KeyMatch, CamelotWheelNeighbours) {
  struct Case {
    const char *a, *b;
    double expected;
  };
  // Numbers wrap round the wheel, so 12 and 1 are neighbours and 11 to 1 is two steps. One step
  // with the letter kept gives 0.85 and two give 0.5; a step combined with a letter change drops
  // to 0.2, as do three or more steps.
  for (const Case& c : {Case{"8A", "8A", 1.0}, Case{"8A", "8B", 0.9}, Case{"12A", "1A", 0.85}, Case{"1B", "12B", 0.85},
                        Case{"7A", "8A", 0.85}, Case{"11B", "1B", 0.5}, Case{"8A", "10A", 0.5}, Case{"8A", "9B", 0.2},
                        Case{"3A", "6A", 0.2}, Case{"1A", "7A", 0.2}}) {
    EXPECT_DOUBLE_EQ(key_match(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(ZoneBonuses, OutroIsTheBestExitAndIntroTheBestEntry) {
  struct Case {
    ZoneType kind;
    double exit, entry;
  };
  for (const Case& c : {Case{ZoneType::EnergyDip, 0.18, 0.12}, Case{ZoneType::Intro, 0.015, 0.3},
                        Case{ZoneType::Outro, 0.3, 0.015}, Case{ZoneType::Breakdown, 0.21, 0.15}}) {
    EXPECT_DOUBLE_EQ(exit_bonus(c.kind), c.exit) << to_text(c.kind);
    EXPECT_DOUBLE_EQ(entry_bonus(c.kind), c.entry) << to_text(c.kind);
  }
}

TEST(FindCandidatePairs, PreScoreOfPerfectTempoAndKey) {
  const auto c_major = key_of(key::PitchClass::C, key::Mode::Major);
  const std::vector<Zone> outro{zone(170, ZoneType::Outro)}, intro{zone(0, ZoneType::Intro)};
  const auto best = find_candidate_pairs(outro, intro, 124, 124, c_major, c_major, 5);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_NEAR(best[0].score, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(best[0].bpm_score, 1.0);
  EXPECT_DOUBLE_EQ(best[0].key_score, 1.0);
  EXPECT_DOUBLE_EQ(best[0].zone_a.start, 170);
  EXPECT_DOUBLE_EQ(best[0].zone_b.start, 0);
  // Swapping the lists leaves by an intro and enters on an outro: 0.2 + 0.2 + 0.015 + 0.015 =
  // 0.43.
  const auto worst = find_candidate_pairs(intro, outro, 124, 124, c_major, c_major, 5);
  ASSERT_EQ(worst.size(), 1u);
  EXPECT_NEAR(worst[0].score, 0.43, 1e-12);
}

TEST(FindCandidatePairs, EveryPairRankedAndCut) {
  // A: a dip and an outro; B: an intro, a breakdown and a dip.  With tempos
  // 120/125 and keys 8B/9B the song part of every score is the same.
  const auto key_a = key_of(key::PitchClass::C, key::Mode::Major);  // 8B
  const auto key_b = key_of(key::PitchClass::G, key::Mode::Major);  // 9B
  const std::vector<Zone> a{zone(40, ZoneType::EnergyDip), zone(170, ZoneType::Outro)};
  const std::vector<Zone> b{zone(0, ZoneType::Intro), zone(60, ZoneType::Breakdown), zone(90, ZoneType::EnergyDip)};
  // About 0.121 for tempo plus 0.17 for key, so zone bonuses alone decide the order below.
  const double base = 0.2 * std::exp(-0.5) + 0.2 * 0.85;

  const auto all = find_candidate_pairs(a, b, 120, 125, key_a, key_b, 100);
  ASSERT_EQ(all.size(), 6u);
  struct Expected {
    double exit, entry, bonus;
  };
  // Bonuses fall from 0.60 through 0.48, 0.45, 0.42 and 0.33 to 0.30; with no ties, just one order
  // is right.
  const Expected order[] = {{170, 0, 0.3 + 0.3},   {40, 0, 0.18 + 0.3},   {170, 60, 0.3 + 0.15},
                            {170, 90, 0.3 + 0.12}, {40, 60, 0.18 + 0.15}, {40, 90, 0.18 + 0.12}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_DOUBLE_EQ(all[i].zone_a.start, order[i].exit) << i;
    EXPECT_DOUBLE_EQ(all[i].zone_b.start, order[i].entry) << i;
    EXPECT_NEAR(all[i].score, base + order[i].bonus, 1e-12) << i;
    EXPECT_DOUBLE_EQ(all[i].key_score, 0.85);
  }

  // The limit must cut after ranking: these are the best four of the full list, not the first four
  // generated.
  const auto four = find_candidate_pairs(a, b, 120, 125, key_a, key_b, 4);
  ASSERT_EQ(four.size(), 4u);
  for (std::size_t i = 0; i < four.size(); ++i) EXPECT_DOUBLE_EQ(four[i].score, all[i].score);
}

TEST(FindCandidatePairs, EqualScoresKeepGenerationOrder) {
  const auto k = key_of(key::PitchClass::A, key::Mode::Minor);
  // Starts are deliberately unsorted, so sorting ties by time, or with an unstable sort, could
  // show up as a different order. A's zones form the outer loop and B's the inner one.
  const std::vector<Zone> a{zone(30, ZoneType::EnergyDip), zone(50, ZoneType::EnergyDip),
                            zone(10, ZoneType::EnergyDip)};
  const std::vector<Zone> b{zone(20, ZoneType::Intro), zone(5, ZoneType::Intro)};
  const auto pairs = find_candidate_pairs(a, b, 128, 128, k, k, 10);
  ASSERT_EQ(pairs.size(), 6u);
  const std::pair<double, double> expected[] = {{30, 20}, {30, 5}, {50, 20}, {50, 5}, {10, 20}, {10, 5}};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // The extra parentheses stop the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::pair{pairs[i].zone_a.start, pairs[i].zone_b.start}), expected[i]) << i;
  }
}

TEST(FindCandidatePairs, NothingToPair) {
  const auto k = key_of(key::PitchClass::C, key::Mode::Major);
  const std::vector<Zone> some{zone(0, ZoneType::Intro)}, none;
  EXPECT_TRUE(find_candidate_pairs(none, some, 120, 120, k, k, 4).empty());
  EXPECT_TRUE(find_candidate_pairs(some, none, 120, 120, k, k, 4).empty());
  // One pair exists here, so the zero limit alone empties the result.
  EXPECT_TRUE(find_candidate_pairs(some, some, 120, 120, k, k, 0).empty());
}

}  // namespace
}  // namespace engine::candidates
