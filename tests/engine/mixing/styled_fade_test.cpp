#include "engine/mixing/styled_fade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/mixing/dj_rework.h"
#include "engine/mixing/render.h"
#include "tests/support/songs.h"

namespace engine::djstyles {
namespace {

constexpr std::uint32_t kRate = 44100;

struct GainCase {
  DjStyle style;
  double x;
  std::size_t i;       // output sample index (EchoOut's tremolo)
  double sample_rate;  // Hz
  BandGains expected;
};

std::ostream& operator<<(std::ostream& os, const GainCase& c) {
  return os << text(c.style) << " at x = " << c.x << ", i = " << c.i;
}

class BandGainCurves : public ::testing::TestWithParam<GainCase> {};

TEST_P(BandGainCurves, FollowTheStyleTables) {
  const GainCase& c = GetParam();
  const BandGains g = band_gains(c.style, c.x, c.i, c.sample_rate);
  EXPECT_NEAR(g.a_low, c.expected.a_low, 1e-9);
  EXPECT_NEAR(g.a_mid, c.expected.a_mid, 1e-9);
  EXPECT_NEAR(g.a_high, c.expected.a_high, 1e-9);
  EXPECT_NEAR(g.b_low, c.expected.b_low, 1e-9);
  EXPECT_NEAR(g.b_mid, c.expected.b_mid, 1e-9);
  EXPECT_NEAR(g.b_high, c.expected.b_high, 1e-9);
}

// EchoOut's pulse 0.5 + 0.5·sin(2π·i / (0.375·sr)) is 0.5 at i = 0 and 1 a
// quarter period later (i = 3000 at 32 kHz).
INSTANTIATE_TEST_SUITE_P(
    Styles, BandGainCurves,
    ::testing::Values(GainCase{DjStyle::Smooth, 0.15, 0, kRate, {1, 1, 1, 0, 0, 0.2}},
                      GainCase{DjStyle::Smooth, 0.5, 0, kRate, {0.5, 0.75, 0.25, 0.5, 0.6, 0.8}},
                      GainCase{DjStyle::Smooth, 0.9, 0, kRate, {0, 0, 0, 1, 1, 1}},
                      GainCase{DjStyle::Drop, 0.35, 0, kRate, {1, 1, 1, 0, 0, 0.175}},
                      GainCase{DjStyle::Drop, 0.7, 0, kRate, {1, 1, 0.5, 0, 0, 0.35}},
                      GainCase{DjStyle::Drop, 0.725, 0, kRate, {0.7, 0.7, 0.35, 0, 0, 0.245}},
                      GainCase{DjStyle::Drop, 0.75, 0, kRate, {0, 0, 0, 0.4, 0.4, 0.4}},
                      GainCase{DjStyle::Drop, 0.9, 0, kRate, {0, 0, 0, 1, 1, 1}},
                      GainCase{DjStyle::EchoOut,
                               0.2,
                               0,
                               kRate,
                               {0.8 * 0.8821428571428571, 0.8821428571428571, 0.8821428571428571, 0, 0, 0}},
                      GainCase{DjStyle::EchoOut, 0.5, 3000, 32000, {0.38, 0.475, 0.475 / 3, 5.0 / 7, 2.0 / 7, 0}},
                      GainCase{DjStyle::EchoOut, 0.9, 0, kRate, {0, 0, 0, 1, 1, 1}},
                      GainCase{DjStyle::FilterSweep, 0.2, 0, kRate, {0.5, 0.972, 1, 0, 0, 0}},
                      GainCase{DjStyle::FilterSweep, 0.6, 0, kRate, {0, 0.028, 0.352, 1, 0.625, 0.25}},
                      GainCase{DjStyle::Backspin, 0.35, 0, kRate, {1, 1, 1, 0, 0, 0.125}},
                      GainCase{DjStyle::Backspin, 0.75, 0, kRate, {0.25, 0.25, 0.25, 0, 0, 0.25}},
                      GainCase{DjStyle::Backspin, 0.8, 0, kRate, {0, 0, 0, 0, 0, 0.25}},
                      GainCase{DjStyle::Backspin, 0.825, 0, kRate, {0, 0, 0, 0.5, 0.5, 0.625}},
                      GainCase{DjStyle::DoubleDrop, 0.3, 0, kRate, {1, 1, 1, 0, 0, 0.25}},
                      GainCase{DjStyle::DoubleDrop, 0.625, 0, kRate, {0.85, 0.85, 0.85, 0.35, 0.35, 0.6}},
                      GainCase{DjStyle::DoubleDrop, 0.75, 0, kRate, {0.35, 0.35, 0.35, 0.7, 0.7, 0.7}},
                      GainCase{DjStyle::DoubleDrop, 0.925, 0, kRate, {0, 0, 0, 0.85, 0.85, 0.85}},
                      GainCase{DjStyle::BeatMash, 0.1, 0, kRate, {1, 1, 1, 0, 0, 0}},
                      GainCase{DjStyle::BeatMash, 0.35, 0, kRate, {1, 1, 1, 0, 0.35, 0.4}},
                      GainCase{DjStyle::BeatMash, 0.5, 0, kRate, {0.5, 1, 1, 0.5, 0.7, 0.8}},
                      GainCase{DjStyle::BeatMash, 0.6, 0, kRate, {0, 0.6, 0.6, 1, 0.7, 0.8}},
                      GainCase{DjStyle::BeatMash, 0.825, 0, kRate, {0, 0, 0, 1, 0.85, 0.9}},
                      GainCase{DjStyle::PowerDown, 0.2, 0, kRate, {1, 1, 1, 0, 0, 0}},
                      GainCase{DjStyle::PowerDown, 0.475, 0, kRate, {0.25, 0.25, 0.25, 0, 0, 0}},
                      GainCase{DjStyle::PowerDown, 0.6, 0, kRate, {0, 0, 0, 0, 0, 0}},
                      GainCase{DjStyle::PowerDown, 0.725, 0, kRate, {0, 0, 0, 0.25, 0.25, 0.25}},
                      GainCase{DjStyle::PowerDown, 0.9, 0, kRate, {0, 0, 0, 1, 1, 1}},
                      GainCase{DjStyle::ScratchCut, 0.1, 0, kRate, {1, 1, 1, 0, 0, 0}},
                      GainCase{DjStyle::ScratchCut, 0.5, 0, kRate, {0.375, 0.375, 0.375, 0.4375, 0.4375, 0.4375}},
                      GainCase{DjStyle::ScratchCut, 0.75, 0, kRate, {0.1, 0.1, 0.1, 0.8, 0.8, 0.8}},
                      GainCase{DjStyle::ScratchCut, 0.9, 0, kRate, {0, 0, 0, 1, 1, 1}}));

TEST(BandGains, EveryStyleStartsWithAWholeAndBSilent) {
  for (DjStyle style : kAllStyles) {
    const BandGains g = band_gains(style, 0.0, 0, kRate);
    EXPECT_DOUBLE_EQ(g.a_low, style == DjStyle::EchoOut ? 0.8 : 1.0) << text(style);
    EXPECT_DOUBLE_EQ(g.a_mid, 1.0) << text(style);
    EXPECT_DOUBLE_EQ(g.a_high, 1.0) << text(style);
    EXPECT_DOUBLE_EQ(g.b_low + g.b_mid + g.b_high, 0.0) << text(style);
  }
}

// ---- Whole renders ----

struct Songs {
  testsupport::Stereo a, b;
};

const Songs& songs() {
  static const Songs s{
      testsupport::make_song({.bpm = 126, .seconds = 4, .gain = 0.25f}),
      testsupport::make_song(
          {.bpm = 126, .seconds = 4, .first_beat = 0.1, .tonic = 9, .minor = true, .seed = 7, .gain = 0.25f})};
  return s;
}

float peak(const std::vector<float>& v) {
  float p = 0.0f;
  for (float x : v) p = std::max(p, std::abs(x));
  return p;
}

TEST(ApplyDjStyle, EveryStyleRendersTheWholeFadeFiniteAndUnclipped) {
  const Songs& s = songs();
  const float input_peak = std::max({peak(s.a.left), peak(s.a.right), peak(s.b.left), peak(s.b.right)});
  ASSERT_LT(input_peak, 0.5f);
  for (DjStyle style : kAllStyles) {
    const StereoBuffer out = apply_dj_style(style, s.a.left, s.a.right, s.b.left, s.b.right, 126.0, kRate);
    ASSERT_EQ(out.left.size(), s.a.left.size()) << text(style);
    ASSERT_EQ(out.right.size(), s.a.left.size()) << text(style);
    for (const auto* channel : {&out.left, &out.right}) {
      for (float x : *channel) ASSERT_TRUE(std::isfinite(x)) << text(style);
    }
    // Two songs peaking below −6 dBFS never clip in any style.
    EXPECT_LT(std::max(peak(out.left), peak(out.right)), 1.0f) << text(style);
  }
  const StereoBuffer none = apply_dj_style(DjStyle::Smooth, {}, {}, {}, {}, std::nullopt, kRate);
  EXPECT_TRUE(none.left.empty() && none.right.empty());
}

TEST(ApplyDjStyle, WholeGainsPassASongThroughUnchanged) {
  // Where a style has A at 1 on every band and B at 0 (or the other way
  // round) and its rework leaves the audio alone, the bands sum back to the
  // song.
  const Songs& s = songs();
  const std::size_t n = s.a.left.size();
  struct Case {
    DjStyle style;
    double from, to;
    bool song_a;
  };
  for (const Case& c : {Case{DjStyle::BeatMash, 0.0, 0.2, true}, Case{DjStyle::PowerDown, 0.0, 0.4, true},
                        Case{DjStyle::ScratchCut, 0.0, 0.3, true}, Case{DjStyle::PowerDown, 0.8, 1.0, false},
                        Case{DjStyle::ScratchCut, 0.85, 1.0, false}, Case{DjStyle::Backspin, 0.85, 1.0, false},
                        Case{DjStyle::Drop, 0.8, 1.0, false}}) {
    const StereoBuffer out = apply_dj_style(c.style, s.a.left, s.a.right, s.b.left, s.b.right, 126.0, kRate);
    const testsupport::Stereo& src = c.song_a ? s.a : s.b;
    for (std::size_t i = static_cast<std::size_t>(c.from * n) + 1; i < static_cast<std::size_t>(c.to * n); ++i) {
      ASSERT_NEAR(out.left[i], src.left[i], 2e-6f) << text(c.style) << " at " << i;
      ASSERT_NEAR(out.right[i], src.right[i], 2e-6f) << text(c.style) << " at " << i;
    }
  }
}

TEST(ApplyDjStyle, PowerDownIsSilentBetweenTheStopAndTheSpinUp) {
  const Songs& s = songs();
  const std::size_t n = s.a.left.size();
  const StereoBuffer out = apply_dj_style(DjStyle::PowerDown, s.a.left, s.a.right, s.b.left, s.b.right, 126.0, kRate);
  for (std::size_t i = static_cast<std::size_t>(0.55 * n) + 1; i < static_cast<std::size_t>(0.65 * n); ++i) {
    ASSERT_EQ(out.left[i], 0.0f) << i;
    ASSERT_EQ(out.right[i], 0.0f) << i;
  }
}

TEST(ApplyDjStyle, LowSampleRatesStayFinite) {
  for (std::uint32_t rate : {8000u, 6000u, 1000u}) {
    const auto a = testsupport::sine(440, 3.0, rate), b = testsupport::sine(97, 3.0, rate);
    for (DjStyle style : kAllStyles) {
      const StereoBuffer out = apply_dj_style(style, a, a, b, b, 120.0, rate);
      for (float x : out.left) ASSERT_TRUE(std::isfinite(x)) << text(style) << " at " << rate;
      EXPECT_LT(peak(out.left), 1.5f) << text(style) << " at " << rate;
    }
  }
}

// ---- No clicks at the edits ----

// The largest |y[i + 1] − 2·y[i] + y[i − 1]| for i in [from, to).
double max_second_difference(const std::vector<float>& y, std::size_t from, std::size_t to) {
  double best = 0.0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i + 1 < y.size(); ++i) {
    best = std::max(best, std::abs(static_cast<double>(y[i + 1]) - 2.0 * y[i] + y[i - 1]));
  }
  return best;
}

// A place in the fade where a style steps a gain, splices reworked audio or
// swaps the songs, as a fraction of the fade.
struct Edit {
  const char* name;
  double x;
};

struct ClickCase {
  DjStyle style;
  std::vector<Edit> edits;
};

std::ostream& operator<<(std::ostream& os, const ClickCase& c) { return os << text(c.style); }

constexpr double kClickFadeSecs = 4.0;
constexpr double kClickBpm = 126.0;

// Where ScratchCut's chunks change roles: the first region sample k whose
// chunk start s has s + k beyond the region's length g.
double scratch_swap_x() {
  const auto n = static_cast<std::size_t>(kClickFadeSecs * kRate);
  const auto start = static_cast<std::size_t>(0.3 * n), g = static_cast<std::size_t>(0.85 * n) - start;
  const std::size_t chunk = scratch_chunk_len(kClickBpm, kRate);
  std::size_t k = 0;
  while (chunk * (k / chunk) + k <= g) ++k;
  return static_cast<double>(start + k) / static_cast<double>(n);
}

class EditsWithoutClicks : public ::testing::TestWithParam<ClickCase> {};

// Each song a steady tone, one low (mostly in the low band) and one in the
// mid band, both ways round: no edit's second difference rises above three
// times the larger of the tones' own, nor does any other place in the fade.
// PowerDown's spin-up plays B up to three times faster, which multiplies its
// second difference by nine; that stretch is held to nine times as much.
TEST_P(EditsWithoutClicks, StayWithinThreeTimesTheTonesOwnSecondDifference) {
  const ClickCase& c = GetParam();
  constexpr double kLimit = 3.0;
  const double edge = 0.01 * kRate;  // ±10 ms around an edit
  // Cosines of opposite sign: at 150 and 660 Hz both peak at every fifth of
  // a second, where the edits of a 4 s fade fall, so a step or a swap meets
  // the tones at their largest and furthest apart; the second pair meets
  // them at other phases.
  for (const auto& [fa, fb] :
       {std::pair{150.0, 660.0}, std::pair{660.0, 150.0}, std::pair{151.25, 641.3}, std::pair{641.3, 151.25}}) {
    const auto tone = [](double f, double level) {
      return testsupport::sampled(kClickFadeSecs, kRate,
                                  [=](double t) { return level * std::cos(2.0 * std::numbers::pi * f * t); });
    };
    const std::vector<float> a = tone(fa, 0.25), b = tone(fb, -0.25);
    const std::size_t n = a.size();
    const double own = std::max(max_second_difference(a, 0, n), max_second_difference(b, 0, n));
    const StereoBuffer out = apply_dj_style(c.style, a, a, b, b, kClickBpm, kRate);
    const auto spin_from = static_cast<std::size_t>(0.65 * n), spin_to = static_cast<std::size_t>(0.8 * n + edge);
    const auto allowed = [&](std::size_t i) {
      return c.style == DjStyle::PowerDown && i >= spin_from && i < spin_to ? 9.0 * kLimit : kLimit;
    };
    for (const Edit& e : c.edits) {
      const double at = e.x * static_cast<double>(n);
      const auto from = static_cast<std::size_t>(std::max(at - edge, 1.0));
      const auto to = std::min(static_cast<std::size_t>(at + edge), n);
      const double ratio = max_second_difference(out.left, from, to) / own;
      EXPECT_LE(ratio, allowed(from)) << e.name << " with A at " << fa << " Hz, B at " << fb << " Hz";
    }
    // Nor anywhere else: the worst place over the whole fade.
    double worst = 0.0;
    std::size_t worst_at = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double d2 = std::abs(static_cast<double>(out.left[i + 1]) - 2.0 * out.left[i] + out.left[i - 1]);
      if (d2 / own / allowed(i) > worst) {
        worst = d2 / own / allowed(i);
        worst_at = i;
      }
    }
    EXPECT_LE(worst, 1.0) << "at x = " << static_cast<double>(worst_at) / static_cast<double>(n) << " with A at " << fa
                          << " Hz, B at " << fb << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, EditsWithoutClicks,
    ::testing::Values(
        ClickCase{DjStyle::Smooth, {{"B's highs lead", 0.3}, {"bass swap", 0.45}, {"bass swapped", 0.55}}},
        ClickCase{DjStyle::Drop, {{"A's highs halve", 0.7}, {"B drops in", 0.75}}},
        ClickCase{DjStyle::EchoOut, {{"echo starts", 0.15}, {"A's level turns", 0.4}}},
        ClickCase{DjStyle::FilterSweep, {{"A's lows gone", 0.4}, {"B's highs start", 0.5}}},
        ClickCase{DjStyle::Backspin,
                  {{"reversal starts", 0.7 - 2.0 / kClickFadeSecs}, {"reversal ends", 0.7}, {"B comes in", 0.8}}},
        ClickCase{DjStyle::DoubleDrop, {{"B enters", 0.6}, {"A falls", 0.65}, {"A gone", 0.85}}},
        ClickCase{DjStyle::BeatMash, {{"B's mids enter", 0.2}, {"lows swap", 0.5}, {"A gone", 0.75}}},
        ClickCase{DjStyle::PowerDown, {{"slow-down", 0.4}, {"stop", 0.55}, {"spin-up", 0.65}, {"spin-up ends", 0.8}}},
        ClickCase{DjStyle::ScratchCut,
                  {{"scratching starts", 0.3},
                   {"roles swap", scratch_swap_x()},
                   {"chirp ends", 0.7},
                   {"scratching ends", 0.85}}}));

// Rendered whole, with A's lead-in before the fade and B's tail after it:
// neither the fade's first samples nor its last step away from what the
// lead-in and the tail play, in any style or plain curve.  The tones are
// those of the edit test, at their largest where the fade starts and ends.
TEST(FadeEdges, TheLeadInRunsIntoTheFadeAndTheFadeIntoTheTailWithoutAStep) {
  struct Fade {
    const char* name;
    crossfade::EqMode eq;
    std::uint8_t curve;
  };
  std::vector<Fade> fades;
  for (DjStyle style : kAllStyles) fades.push_back({text(style).data(), crossfade::EqMode::with(style), 1});
  for (std::uint8_t curve : {crossfade::kCurveLinear, crossfade::kCurveEqualPower, crossfade::kCurveSCurve}) {
    fades.push_back({"plain curve", crossfade::EqMode::off(), curve});
  }
  const double lead = 1.0;
  for (const auto& [fa, fb] : {std::pair{150.0, 660.0}, std::pair{660.0, 150.0}}) {
    const auto tone = [](double f, double level, double seconds) {
      return testsupport::sampled(seconds, kRate,
                                  [=](double t) { return level * std::cos(2.0 * std::numbers::pi * f * t); });
    };
    const std::vector<float> a = tone(fa, 0.25, lead + kClickFadeSecs), b = tone(fb, -0.25, kClickFadeSecs + lead);
    const double own = std::max(max_second_difference(a, 0, a.size()), max_second_difference(b, 0, b.size()));
    for (const Fade& f : fades) {
      crossfade::CrossfadeConfig config;
      config.fade_secs = kClickFadeSecs;
      config.max_lead_secs = lead;
      config.bpm_a = kClickBpm;
      config.curve = f.curve;
      config.eq = f.eq;
      const crossfade::CrossfadeResult r = crossfade::crossfade_stereo(a, a, b, b, lead, 0.0, config, kRate);
      ASSERT_EQ(r.fade_start, static_cast<std::size_t>(lead * kRate));
      const auto edge = static_cast<std::size_t>(0.01 * kRate);
      for (const std::size_t at : {r.fade_start, r.fade_start + r.fade_len}) {
        const double ratio = max_second_difference(r.left, at - edge, at + edge) / own;
        EXPECT_LE(ratio, 3.0) << f.name << " " << int{f.curve} << (at == r.fade_start ? " entering" : " leaving")
                              << " the fade, A at " << fa << " Hz";
      }
    }
  }
}

// ---- Audio rework ----

// Both channels of a fade slice, owned by the test.
struct Slice {
  std::vector<float> left, right;
  FadeSlice view() { return {left, right}; }
};

// A ramp a[i] = i shows where each output sample was read from.
Slice ramp_slice(std::size_t n, float sign = 1.0f) {
  Slice s{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) s.left[i] = s.right[i] = sign * static_cast<float>(i);
  return s;
}

void rework(DjStyle style, Slice& a, Slice& b, std::optional<double> bpm, std::uint32_t rate) {
  FadeSlice va = a.view(), vb = b.view();
  rework_audio(style, va, vb, bpm, rate);
}

TEST(ScratchCutChunk, OneBeatOfSongA) {
  EXPECT_EQ(scratch_chunk_len(std::nullopt, 44100), 22050u);
  EXPECT_EQ(scratch_chunk_len(128.0, 44100), 20671u);
  EXPECT_EQ(scratch_chunk_len(0.0, 44100), 22050u);
  EXPECT_EQ(scratch_chunk_len(std::nan(""), 44100), 22050u);
  EXPECT_EQ(scratch_chunk_len(1e9, 44100), 1u);
}

TEST(ScratchCutRework, ChunkMiddlesCarryOneSongAndSwapHalfWay) {
  // A is +1, B is −1; 10 s at 1000 Hz with 120 BPM gives 500-sample chunks
  // over the region 3000 … 8500.
  constexpr std::size_t n = 10000;
  Slice a{std::vector<float>(n, 1.0f), std::vector<float>(n, 1.0f)};
  Slice b{std::vector<float>(n, -1.0f), std::vector<float>(n, -1.0f)};
  rework(DjStyle::ScratchCut, a, b, 120.0, 1000);
  EXPECT_EQ(a.left[2999], 1.0f);
  // The region opens on a chunk edge, the other song, but crossfades into
  // it over 5 ms (5 samples) from A's own audio.
  EXPECT_GT(a.left[3000], 0.8f);
  EXPECT_LT(a.left[3000 + 8], -0.9f);   // chunk edge: w ≈ 0, the other song
  EXPECT_EQ(a.left[3000 + 250], 1.0f);  // chunk middle: A's own
  EXPECT_EQ(b.left[3000 + 250], -1.0f);
  EXPECT_FLOAT_EQ(a.left[3000 + 32], 0.0f);  // half-way up the 64-sample ramp
  // The roles swap at the chunk starting at 6000, whose edge would jump
  // straight back to A: it crossfades there instead.
  EXPECT_LT(a.left[5999], -0.99f);
  EXPECT_LT(a.left[6000], -0.8f);
  EXPECT_GT(a.left[6000 + 8], 0.9f);     // second half: the edges carry A
  EXPECT_EQ(a.left[8000 + 250], -1.0f);  // and A's place in the middles B
  EXPECT_EQ(b.left[8000 + 250], 1.0f);
  EXPECT_EQ(a.right[8000 + 250], -1.0f);
  EXPECT_EQ(a.left[8500], 1.0f);
}

TEST(BackspinRework, ReversesTheTwoSecondsBeforeTheCutAndSlowsThem) {
  struct Case {
    std::size_t n;
    std::size_t start, end;  // the reversed region
  };
  // At 1000 Hz: a 10 s fade reverses 5000 … 7000; a 1 s fade (shorter than
  // 2 / 0.7 s) everything before 700.
  for (const Case& c : {Case{10000, 5000, 7000}, Case{1000, 0, 700}}) {
    Slice a = ramp_slice(c.n), b = ramp_slice(c.n, -1.0f);
    const Slice b_before = b;
    rework(DjStyle::Backspin, a, b, 120.0, 1000);
    // The first and last 5 ms (5 samples) of the region crossfade from A's
    // own audio into the reversed one and back, moving steadily between the
    // two.
    constexpr std::size_t kJoin = 5;
    double last_share = 0.0;
    for (std::size_t i = 0; i < c.n; ++i) {
      const double own = static_cast<double>(i);
      const double spun = static_cast<double>(c.end - 1) - static_cast<double>(i - c.start) / 1.1;
      ASSERT_EQ(a.right[i], a.left[i]);
      if (i < c.start || i >= c.end) {
        ASSERT_EQ(a.left[i], own) << c.n << " at " << i;
      } else if (i - c.start >= kJoin && c.end - i > kJoin) {
        ASSERT_NEAR(a.left[i], spun, 1e-3) << c.n << " at " << i;
      } else {
        const double share = (a.left[i] - own) / (spun - own);  // of the reversed audio
        const bool rising = i - c.start < kJoin;
        EXPECT_GT(share, 0.0) << c.n << " at " << i;
        EXPECT_LT(share, 1.0) << c.n << " at " << i;
        if (i != c.start && i != c.end - kJoin) {
          EXPECT_TRUE(rising ? share > last_share : share < last_share) << c.n << " at " << i;
        }
        last_share = share;
      }
    }
    EXPECT_EQ(b.left, b_before.left);
  }
}

TEST(PowerDownRework, ASlowsToAStopAndBSpinsUp) {
  constexpr std::size_t n = 20000;  // A's region 8000 … 11000, B's 13000 … 16000
  Slice a = ramp_slice(n), b = ramp_slice(n);
  rework(DjStyle::PowerDown, a, b, 120.0, 1000);
  EXPECT_EQ(a.left[7999], 7999.0f);
  EXPECT_EQ(a.left[8000], 8000.0f);
  EXPECT_NEAR(a.left[8001] - a.left[8000], 1.0, 1e-3);
  // Steps shrink towards the end of the region, where A has nearly stopped
  // about two thirds of the way in.
  EXPECT_LT(a.left[10999] - a.left[10998], 0.01f);
  EXPECT_NEAR(a.left[10999], 8000.0 + 2.0 * 3000 / 3, 5.0);
  for (std::size_t i = 8001; i < 11000; ++i)
    ASSERT_LE(a.left[i] - a.left[i - 1], a.left[i - 1] - a.left[i - 2] + 3e-3f);
  EXPECT_EQ(a.left[11000], 11000.0f);
  // B starts from a standstill and speeds up to three times, arriving near
  // its region's end; over the last 5 ms (5 samples) it crossfades back
  // into its own audio at its own speed.
  EXPECT_EQ(b.left[13000], 13000.0f);
  EXPECT_LT(b.left[13010] - b.left[13000], 0.01f);
  EXPECT_NEAR(b.left[15994] - b.left[15993], 3.0, 0.02);
  EXPECT_GT(b.left[15994], 15980.0f);
  EXPECT_LT(b.left[15999] - b.left[15998], 2.5f);
  EXPECT_NEAR(b.left[15999], 15999.0f, 0.5f);
  EXPECT_EQ(b.left[16000], 16000.0f);
  EXPECT_EQ(b.right, b.left);
}

}  // namespace
}  // namespace engine::djstyles
