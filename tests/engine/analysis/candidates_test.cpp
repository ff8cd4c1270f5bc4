#include "engine/analysis/candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/songs.h"

namespace engine::candidates {
namespace {

constexpr std::uint32_t kRate = 44100;

std::vector<float> constant(double seconds, float level) {
  return std::vector<float>(static_cast<std::size_t>(seconds * kRate), level);
}

std::vector<double> starts_of(const std::vector<Zone>& zones) {
  std::vector<double> starts;
  for (const Zone& z : zones) starts.push_back(z.start);
  return starts;
}

TEST(ZoneType, TextForms) {
  EXPECT_EQ(to_text(ZoneType::EnergyDip), "energy dip");
  EXPECT_EQ(to_text(ZoneType::Intro), "intro");
  EXPECT_EQ(to_text(ZoneType::Outro), "outro");
  EXPECT_EQ(to_text(ZoneType::Breakdown), "breakdown");
}

TEST(FindZones, NoneUnderFiveSeconds) {
  EXPECT_TRUE(find_zones(constant(4.9, 0.5f), kRate, 120.0, 5).empty());
  EXPECT_TRUE(find_zones(constant(30.0, 0.5f), 0, 120.0, 5).empty());
  EXPECT_FALSE(find_zones(constant(5.0, 0.5f), kRate, 120.0, 5).empty());
}

TEST(FindZones, IntroAndOutroBoundsAsComputed) {
  // Short songs keep their overlong intro and their negative outro start.
  struct Case {
    double seconds, intro_end, outro_start;
  };
  for (const Case& c :
       {Case{200.0, 30.0, 170.0}, Case{100.0, 15.0, 85.0}, Case{50.0, 10.0, 40.0}, Case{8.0, 10.0, -2.0}}) {
    const auto zones = find_zones(constant(c.seconds, 0.5f), kRate, 120.0, 2);
    ASSERT_EQ(zones.size(), 2u) << c.seconds;
    EXPECT_EQ(zones[0].kind, ZoneType::Intro);
    EXPECT_DOUBLE_EQ(zones[0].start, 0.0);
    EXPECT_DOUBLE_EQ(zones[0].end, c.intro_end) << c.seconds;
    EXPECT_EQ(zones[1].kind, ZoneType::Outro);
    EXPECT_DOUBLE_EQ(zones[1].start, c.outro_start) << c.seconds;
    EXPECT_DOUBLE_EQ(zones[1].end, c.seconds);
  }
}

TEST(FindZones, ConstantLevelGivesDipsInTimeOrderMoreThanEightBeatsApart) {
  // 60 s at 120 BPM: 4 s windows from 6 s every 2 s while the end is at
  // most 54 s; all scores are 1.0, so the stable sort keeps time order.
  const auto zones = find_zones(constant(60.0, 0.5f), kRate, 120.0, 100);
  ASSERT_EQ(zones.size(), 10u);
  EXPECT_EQ(starts_of(zones), (std::vector<double>{0, 50, 6, 12, 18, 24, 30, 36, 42, 48}));
  for (std::size_t i = 2; i < zones.size(); ++i) {
    EXPECT_EQ(zones[i].kind, ZoneType::EnergyDip);
    EXPECT_DOUBLE_EQ(zones[i].end, zones[i].start + 4.0);
    EXPECT_DOUBLE_EQ(zones[i].score, 1.0);
  }
}

TEST(FindZones, QuietHalfGivesBreakdownsQuietestFirst) {
  // Loud for 30 s (level 1.0), then quiet (0.25, a normalised energy of
  // exactly 0.25).  The windows from 32 s on are the quietest; 34 and 36
  // lie within eight beats of 32.
  std::vector<float> samples = constant(60.0, 1.0f);
  for (std::size_t i = 30 * kRate; i < samples.size(); ++i) samples[i] = 0.25f;
  const auto zones = find_zones(samples, kRate, 120.0, 5);
  ASSERT_EQ(zones.size(), 5u);
  EXPECT_EQ(zones[0].kind, ZoneType::Intro);
  EXPECT_DOUBLE_EQ(zones[0].score, 1.0);
  EXPECT_EQ(zones[1].kind, ZoneType::Outro);
  EXPECT_DOUBLE_EQ(zones[1].score, 0.25);
  EXPECT_EQ(starts_of(zones), (std::vector<double>{0, 50, 32, 38, 44}));
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(zones[i].kind, ZoneType::Breakdown);
    EXPECT_DOUBLE_EQ(zones[i].score, 0.25);
  }

  // Asked for more, every breakdown comes before the first energy dip.
  const auto more = find_zones(samples, kRate, 120.0, 20);
  ASSERT_GT(more.size(), 6u);
  EXPECT_EQ(more[5].start, 50.0);
  EXPECT_EQ(more[5].kind, ZoneType::Breakdown);
  bool seen_dip = false;
  for (std::size_t i = 2; i < more.size(); ++i) {
    if (more[i].kind == ZoneType::EnergyDip) seen_dip = true;
    if (seen_dip) {
      EXPECT_EQ(more[i].kind, ZoneType::EnergyDip) << i;
    }
  }
  EXPECT_TRUE(seen_dip);
}

TEST(FindZones, CutToTheNumberAsked) {
  const auto samples = constant(60.0, 0.5f);
  EXPECT_TRUE(find_zones(samples, kRate, 120.0, 0).empty());
  const auto one = find_zones(samples, kRate, 120.0, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].kind, ZoneType::Intro);
  EXPECT_EQ(find_zones(samples, kRate, 120.0, 5).size(), 5u);
}

TEST(FindZones, TempoWithoutABeatSpanGivesNoBodyWindows) {
  const auto samples = constant(60.0, 0.5f);
  const double inf = std::numeric_limits<double>::infinity();
  for (double bpm : {0.0, -0.0, -120.0, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    const auto zones = find_zones(samples, kRate, bpm, 5);
    ASSERT_EQ(zones.size(), 2u) << bpm;
    EXPECT_EQ(zones[0].kind, ZoneType::Intro);
    EXPECT_EQ(zones[1].kind, ZoneType::Outro);
  }
  // A finite tempo so large that half a span cannot move the window start
  // still ends.
  EXPECT_GE(find_zones(samples, kRate, 1e300, 5).size(), 2u);
}

TEST(FindZones, UnmeasurableEnergyStillGivesZones) {
  // At 3 Hz the half-second window is one sample and cannot move: no
  // envelope, so every score is 0.  A non-finite sample makes some scores
  // NaN; the quietest-first sort must still order them.
  const std::vector<float> slow(300, 0.5f);  // 100 s at 3 Hz
  const auto zones = find_zones(slow, 3, 120.0, 5);
  ASSERT_EQ(zones.size(), 5u);
  for (const Zone& z : zones) EXPECT_EQ(z.score, 0.0);

  std::vector<float> spiked = constant(60.0, 0.5f);
  spiked[spiked.size() / 2] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(find_zones(spiked, kRate, 120.0, 5).size(), 5u);
}

TEST(FindZones, LandsOnAGeneratedBreakdown) {
  // Drums and bass fall silent from 28 s to 36 s.  With the chords going on
  // the stretch is still above the breakdown level (an energy dip); without
  // them it is a breakdown.
  for (bool chords : {true, false}) {
    testsupport::SongSpec spec;
    spec.bpm = 120.0;
    spec.seconds = 60.0;
    spec.chords = chords;
    spec.breakdowns = {{28.0, 36.0}};
    const auto audio = testsupport::to_audio(testsupport::make_song(spec));
    const auto zones = find_zones(audio.mono, audio.sample_rate, spec.bpm, 5);
    ASSERT_EQ(zones.size(), 5u);
    const Zone& quietest = zones[2];
    EXPECT_GE(quietest.start, 28.0) << chords;
    EXPECT_LE(quietest.end, 36.0) << chords;
    EXPECT_LT(quietest.score, 0.5 * zones[3].score) << chords;
    if (!chords) {
      EXPECT_EQ(quietest.kind, ZoneType::Breakdown);
    }
  }
}

}  // namespace
}  // namespace engine::candidates
