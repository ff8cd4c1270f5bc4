/*
 * Renders crossfades between two synthetic songs and checks where the pieces lie and what the
 * samples hold. The output is a lead-in from A, a fade region and a tail from B; fade_start and
 * fade_len mark the region, and most expected lengths below are sums of the three parts. Signals
 * are chosen so that a sample tells its origin or the gain applied to it. The tests start from the
 * settings that plain returns and change what they need, going from snapping and lengths through
 * the gain curves to DJ styles and per-song gains.
 */
#include "engine/mixing/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/songs.h"

namespace engine::crossfade {
namespace {

// At 1000 Hz one sample is one millisecond, so a 4 s fade is 4000 samples.
constexpr std::uint32_t kRate = 1000;

std::vector<float> constant(double seconds, float level, std::uint32_t rate = kRate) {
  return std::vector<float>(static_cast<std::size_t>(seconds * rate), level);
}

// Uniform noise in −0.5 … 0.5, different for each seed.
std::vector<float> noise(double seconds, std::uint32_t seed, std::uint32_t rate = kRate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (float& x : out) {
    // The unsigned product wraps modulo 2^32, which the generator relies on. Dropping the low 8
    // bits leaves 24, as many as a float holds exactly, so the quotient lies in 0 … 1 with 1
    // excluded before 0.5 is taken off.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return out;
}

// EQ is off, so the volume curve alone shapes the fade. Fields not set here keep the defaults of
// CrossfadeConfig, and tests that need snapping or a lead limit set them afterwards.
CrossfadeConfig plain(double fade_secs, std::uint8_t curve = kCurveEqualPower) {
  CrossfadeConfig c;
  c.fade_secs = fade_secs;
  c.curve = curve;
  c.eq = EqMode::off();
  return c;
}

// Uses each song's one vector for both of its channels.
CrossfadeResult render(const std::vector<float>& a, const std::vector<float>& b, double exit, double entry,
                       const CrossfadeConfig& config, std::uint32_t rate = kRate) {
  return crossfade_stereo(a, a, b, b, exit, entry, config, rate);
}

void expect_consistent(const CrossfadeResult& r) {
  EXPECT_EQ(r.left.size(), r.right.size());
  EXPECT_EQ(r.mono.size(), r.left.size());
  // The fade has to lie inside the output even when its length is 0.
  EXPECT_LE(r.fade_start + r.fade_len, r.left.size());
}

TEST(CrossfadeStereo, BeatSnappingCountsFromTimeZero) {
  const auto a = constant(30, 0.5f), b = constant(30, 0.25f);
  struct Case {
    std::optional<double> bpm_a, bpm_b;
    bool snap;
    double exit, entry;
    double snapped_exit, snapped_entry;
  };
  // A point moves to the nearest multiple of 60 / BPM. At 120 BPM, 10.26 s is 20.52 beats, so beat
  // 21 at 10.5 s, while 10.24 s is 20.48 beats and goes to 10.0 s. At 128 BPM, 5.0 s is 10.67
  // beats and goes to beat 11. A missing, zero or negative tempo leaves that song's point alone
  // and does not affect the other song. Rounding half to even would turn 20.5 beats into 10.0 s
  // instead of 10.5 s.
  for (const Case& c : {
           Case{120.0, 128.0, true, 10.26, 5.0, 10.5, 60.0 / 128 * 11},
           Case{120.0, std::nullopt, true, 10.24, 5.0, 10.0, 5.0},
           Case{std::nullopt, 0.0, true, 10.26, 5.0, 10.26, 5.0}, Case{-120.0, 120.0, true, 10.26, 5.1, 10.26, 5.0},
           Case{120.0, 120.0, false, 10.26, 5.1, 10.26, 5.1},
           Case{120.0, 120.0, true, 10.25, 5.0, 10.5, 5.0},  // halves away from zero
       }) {
    CrossfadeConfig config = plain(4);
    config.bpm_a = c.bpm_a;
    config.bpm_b = c.bpm_b;
    config.beat_snap = c.snap;
    const auto r = render(a, b, c.exit, c.entry, config);
    EXPECT_DOUBLE_EQ(r.exit_time, c.snapped_exit) << c.exit;
    EXPECT_DOUBLE_EQ(r.entry_time, c.snapped_entry) << c.entry;
    // No lead limit is set, so the lead-in starts at A's first sample and the fade starts at the
    // snapped exit itself.
    EXPECT_EQ(r.fade_start, static_cast<std::size_t>(c.snapped_exit * kRate));
  }
}

TEST(CrossfadeStereo, FadeLengthClampedAndCutWhereASongRunsOut) {
  const auto a = constant(60, 0.5f), b = constant(60, 0.25f);
  struct Case {
    double fade_secs, exit, entry;
    std::size_t fade_len;
  };
  // The requested length is held to 2 … 30 s and then cut to what either song has left. The cut
  // has the last word: with nothing left the fade is 0 samples long, not the 2 s minimum.
  for (const Case& c : {
           Case{8, 20, 5, 8000}, Case{1, 20, 5, 2000},  // below 2 s
           Case{45, 20, 5, 30000},                      // above 30 s
           Case{10, 55, 5, 5000},                       // A has 5 s left
           Case{10, 20, 57, 3000},                      // B has 3 s left
           Case{10, 60, 5, 0},                          // exit at A's very end
           Case{10, 75, 5, 0},                          // exit past A's end
           Case{10, 20, 80, 0},                         // entry past B's end
       }) {
    const auto r = render(a, b, c.exit, c.entry, plain(c.fade_secs));
    EXPECT_EQ(r.fade_len, c.fade_len) << c.fade_secs << " " << c.exit << " " << c.entry;
    expect_consistent(r);
  }
}

TEST(CrossfadeStereo, LeadInAndTailAreLimitedCopiesOfTheSongs) {
  std::vector<float> a(60 * kRate), b(60 * kRate);
  // Each sample holds its own index, negative for B, so a value in the output names both song and
  // position. Indexes stay below 60000, which a float represents exactly.
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<float>(i);
    b[i] = -static_cast<float>(i);
  }
  CrossfadeConfig config = plain(4);
  config.max_lead_secs = 15.0;
  struct Case {
    double exit, entry;
    std::size_t lead, tail;
  };
  // The limit of 15 s applies to both ends, and a song may offer less. An exit at 6 s leaves 6 s
  // of lead-in. An entry at 50 s plus the 4 s fade leaves 60 − 54 = 6 s of tail.
  for (const Case& c : {Case{40, 10, 15000, 15000}, Case{6, 10, 6000, 15000}, Case{40, 50, 15000, 6000}}) {
    const auto r = render(a, b, c.exit, c.entry, config);
    expect_consistent(r);
    ASSERT_EQ(r.fade_start, c.lead) << c.exit;
    ASSERT_EQ(r.left.size(), c.lead + 4000 + c.tail) << c.exit;
    const std::size_t exit = static_cast<std::size_t>(c.exit * kRate);
    const std::size_t entry = static_cast<std::size_t>(c.entry * kRate);
    EXPECT_EQ(r.left.front(), a[exit - c.lead]);
    EXPECT_EQ(r.left[c.lead - 1], a[exit - 1]);
    // The tail resumes B after the part used up by the fade, 4000 samples past the entry, so B
    // runs on without a repeat or a gap.
    EXPECT_EQ(r.left[c.lead + 4000], b[entry + 4000]);
    EXPECT_EQ(r.left.back(), b[entry + 4000 + c.tail - 1]);
  }
  // Without a limit the lead-in is all of A before the exit and the tail all
  // of B after the fade.
  const auto r = render(a, b, 40, 10, plain(4));
  // The tail is 60 − 10 − 4 = 46 s.
  EXPECT_EQ(r.fade_start, 40000u);
  EXPECT_EQ(r.left.size(), 40000u + 4000 + 46000);
}

TEST(CrossfadeStereo, ExitAtTheEndJoinsLeadInAndTail) {
  const auto a = constant(20, 0.5f), b = constant(20, 0.25f);
  CrossfadeConfig config = plain(8);
  config.max_lead_secs = 5.0;
  // A has nothing left at 20 s, so the fade is empty. The lead limit gives 5 s from each song, and
  // B starts at its entry point directly after A's last sample.
  const auto r = render(a, b, 20, 3, config);
  EXPECT_EQ(r.fade_len, 0u);
  ASSERT_EQ(r.left.size(), 10000u);
  EXPECT_EQ(r.left[4999], 0.5f);
  EXPECT_EQ(r.left[5000], 0.25f);
}

TEST(CrossfadeStereo, PlainCurvesInClosedForm) {
  // A is 1.0 and B 0.0 on the left, the other way round on the right, so the
  // left channel shows A's gain and the right B's.
  const auto ones = constant(10, 1.0f), zeros = constant(10, 0.0f);
  struct Case {
    std::uint8_t curve;
    double (*gain_a)(double);
    double (*gain_b)(double);
  };
  // The gains as functions of x, the part of the fade that has passed. Curve number 7 is none of
  // the named constants and is expected to render as the S-curve.
  for (const Case& c : {
           Case{kCurveLinear, [](double x) { return 1 - x; }, [](double x) { return x; }},
           Case{kCurveEqualPower, [](double x) { return std::cos(x * std::numbers::pi / 2); },
                [](double x) { return std::sin(x * std::numbers::pi / 2); }},
           Case{kCurveSCurve, [](double x) { return 1 - x * x * (3 - 2 * x); },
                [](double x) { return x * x * (3 - 2 * x); }},
           Case{7, [](double x) { return 1 - x * x * (3 - 2 * x); }, [](double x) { return x * x * (3 - 2 * x); }},
       }) {
    const auto r = crossfade_stereo(ones, zeros, zeros, ones, 2, 0, plain(4, c.curve), kRate);
    ASSERT_EQ(r.fade_len, 4000u);
    for (std::size_t j : {0u, 1u, 1000u, 2000u, 2500u, 3999u}) {
      // Progress is the sample index over the fade length, so the last sample has x = 3999/4000
      // and the fade stops just short of 1. The first sample has x = 0, hence the exact 1 and 0
      // checked below.
      const double x = static_cast<double>(j) / 4000.0;
      EXPECT_FLOAT_EQ(r.left[r.fade_start + j], static_cast<float>(c.gain_a(x))) << int(c.curve) << " " << j;
      EXPECT_FLOAT_EQ(r.right[r.fade_start + j], static_cast<float>(c.gain_b(x))) << int(c.curve) << " " << j;
    }
    EXPECT_EQ(r.left[r.fade_start], 1.0f);
    EXPECT_EQ(r.right[r.fade_start], 0.0f);
    for (std::size_t j = 0; j < r.fade_len; j += 97) {
      const double ga = r.left[r.fade_start + j], gb = r.right[r.fade_start + j];
      // Equal power keeps the sum of the squared gains at 1; the other two curves keep the plain
      // sum at 1.
      if (c.curve == kCurveEqualPower) {
        EXPECT_NEAR(ga * ga + gb * gb, 1.0, 1e-6);
      } else {
        EXPECT_NEAR(ga + gb, 1.0, 1e-6);
      }
    }
  }
}

TEST(CrossfadeStereo, EqualPowerKeepsTheLevelOfUncorrelatedSongs) {
  constexpr std::uint32_t kNoiseRate = 8000;
  const auto a = noise(30, 1, kNoiseRate), b = noise(30, 2, kNoiseRate);
  // Mean power of n samples in dB. Uniform noise between −0.5 and 0.5 has a power of 1/12, about
  // −10.8 dB.
  const auto level = [](const std::vector<float>& v, std::size_t from, std::size_t n) {
    double e = 0;
    for (std::size_t i = from; i < from + n; ++i) e += static_cast<double>(v[i]) * v[i];
    return 10.0 * std::log10(e / static_cast<double>(n));
  };
  const double input = level(a, 0, a.size());
  const auto equal_power = render(a, b, 10, 5, plain(8, kCurveEqualPower), kNoiseRate);
  // Half-way both linear gains are 0.5, and the powers of uncorrelated signals add: 0.25 + 0.25 =
  // 0.5, or −3.01 dB. With equal power the squares add to 1, so the level holds.
  const auto linear = render(a, b, 10, 5, plain(8, kCurveLinear), kNoiseRate);
  // Windows of 1/8 s: the measure itself wanders by about 0.1 dB.
  const std::size_t window = kNoiseRate / 8;
  // The 8 s fade splits into 64 windows, each of which must stay near the input level.
  for (std::size_t w = 0; w + window <= 8 * kNoiseRate; w += window) {
    EXPECT_NEAR(level(equal_power.left, equal_power.fade_start + w, window), input, 0.5) << w;
  }
  // A linear fade dips by 3 dB half-way.
  EXPECT_NEAR(level(linear.left, linear.fade_start + 4 * kNoiseRate - window / 2, window), input - 3.0, 0.5);
}

TEST(CrossfadeStereo, BeatsOfBothSongsLineUpWhenTheTemposMatch) {
  // Both songs at 120 BPM with beats on whole half-seconds; the requested
  // points lie off the beat and are snapped onto it.
  constexpr std::uint32_t kSongRate = 8000;
  const auto a = testsupport::click_track(120, kSongRate, 30);
  const auto b = testsupport::click_track(120, kSongRate, 30);
  CrossfadeConfig config = plain(8);
  config.bpm_a = 120;
  config.bpm_b = 120;
  config.beat_snap = true;
  // At 120 BPM, 12.13 s snaps to 12.0 s and 3.9 s to 4.0 s. Without both moves the clicks of A and
  // B would fall at different places in the fade.
  const auto r = crossfade_stereo(a, a, b, b, 12.13, 3.9, config, kSongRate);
  ASSERT_EQ(r.fade_len, 8u * kSongRate);
  // Every click of the fade lands on a beat of the output (one click per
  // beat, from A, B or both at once), and no click sits between beats.
  const std::size_t beat = kSongRate / 2;
  for (std::size_t k = 0; k < 16; ++k) {
    const std::size_t on = r.fade_start + k * beat;
    float peak_on = 0, peak_off = 0;
    // A beat is 4000 samples here. A click is looked for in the first 200 samples, 25 ms, and
    // silence is required from sample 400 to 100 before the next beat, which leaves room for the
    // click to die away.
    for (std::size_t i = 0; i < 200; ++i) peak_on = std::max(peak_on, std::abs(r.left[on + i]));
    for (std::size_t i = 400; i < beat - 100; ++i) peak_off = std::max(peak_off, std::abs(r.left[on + i]));
    EXPECT_GT(peak_on, 0.3f) << k;
    EXPECT_LT(peak_off, 0.01f) << k;
  }
}

TEST(CrossfadeStereo, MonoIsTheMeanOfTheChannels) {
  // Four different seeds keep the channels distinct, so a mean taken from the wrong pair of
  // channels would not match.
  const auto al = noise(10, 3), ar = noise(10, 4), bl = noise(10, 5), br = noise(10, 6);
  const auto r = crossfade_stereo(al, ar, bl, br, 5, 2, plain(2), kRate);
  ASSERT_EQ(r.mono.size(), r.left.size());
  for (std::size_t i = 0; i < r.mono.size(); i += 13) EXPECT_EQ(r.mono[i], (r.left[i] + r.right[i]) * 0.5f);
  EXPECT_EQ(r.sample_rate, kRate);
}

TEST(CrossfadeStereo, AShortRightChannelReadsAsSilence) {
  const auto left = constant(20, 0.5f), right = constant(8, 0.5f), b = constant(20, 0.25f);
  for (const EqMode& eq : {EqMode::off(), EqMode::with(djstyles::DjStyle::Smooth)}) {
    CrossfadeConfig config = plain(4);
    config.eq = eq;
    // B's right channel is short as well, 5 s against 20 s. The left channels set the output
    // length: 10 s of lead-in, 4 s of fade and 20 − 2 − 4 = 14 s of tail.
    const auto r = crossfade_stereo(left, right, b, std::vector<float>(5 * kRate, 0.25f), 10, 2, config, kRate);
    expect_consistent(r);
    EXPECT_EQ(r.left.size(), 10000u + 4000 + 14000);
    EXPECT_EQ(r.right[7999], 0.5f);
    // A's right channel ends at 8 s, inside the lead-in, and silence follows. The last right
    // sample lies past the end of B's right channel and is silent too.
    EXPECT_EQ(r.right[8000], 0.0f);
    EXPECT_EQ(r.right.back(), 0.0f);
    EXPECT_EQ(r.left.back(), 0.25f);
  }
}

TEST(CrossfadeStereo, DjStyleRendersTheFadeRegionAtItsLength) {
  constexpr std::uint32_t kSongRate = 44100;
  const auto a = testsupport::make_song({.bpm = 124, .seconds = 20});
  const auto b = testsupport::make_song({.bpm = 124, .seconds = 20, .tonic = 7, .seed = 2});
  for (djstyles::DjStyle style : djstyles::kAllStyles) {
    CrossfadeConfig config = plain(4);
    config.eq = EqMode::with(style);
    config.bpm_a = 124;
    config.max_lead_secs = 2.0;
    const auto r = crossfade_stereo(a.left, a.right, b.left, b.right, 12, 3, config, kSongRate);
    expect_consistent(r);
    // The limit gives 2 s of lead-in and 2 s of tail around the 4 s fade, 8 s in all. The output
    // therefore starts at 12 − 2 = 10 s of A and ends at 3 + 4 + 2 = 9 s of B, for whichever
    // style.
    EXPECT_EQ(r.fade_start, 2u * kSongRate);
    EXPECT_EQ(r.fade_len, 4u * kSongRate);
    EXPECT_EQ(r.left.size(), 8u * kSongRate) << djstyles::text(style);
    // The lead-in and the tail are the songs' own samples.
    EXPECT_EQ(r.left[0], a.left[10 * kSongRate]);
    EXPECT_EQ(r.right.back(), b.right[9 * kSongRate - 1]);
  }
}

TEST(CrossfadeStereo, GainsReadAsGainedCopiesOfTheSongs) {
  // A's right channel and B end early, so zeros past their ends are read
  // (and stay zeros); the exit lies close enough to A's end to cut the fade.
  const auto al = noise(20, 1), ar = noise(17, 2), bl = noise(14, 3), br = noise(12, 4);
  // Takes the samples by value, so the original song stays unscaled for the next case.
  const auto times = [](std::vector<float> v, float gain) {
    for (float& x : v) x *= gain;
    return v;
  };
  // Neither gain is a power of two, so scaling rounds. The exact comparisons below therefore
  // depend on where in the calculation the gain is applied, not just on its size.
  const SongGains gains{0.37f, 1.9f};
  struct Case {
    const char* what;
    EqMode eq;
    std::uint8_t curve;
    double exit, entry;
  };
  const Case cases[] = {
      {"linear", EqMode::off(), kCurveLinear, 9, 2},
      {"s-curve, fade cut at A's end", EqMode::off(), kCurveSCurve, 17, 1},
      {"style", EqMode::with(djstyles::DjStyle::Smooth), kCurveLinear, 9, 2},
      {"reworking style", EqMode::with(djstyles::DjStyle::ScratchCut), kCurveLinear, 15.5, 6},
  };
  // An exit at 17 s leaves A 3 s, which cuts the 4 s fade. In the last case the fade runs from
  // 15.5 to 19.5 s and crosses the end of A's right channel at 17 s.
  for (const Case& c : cases) {
    CrossfadeConfig config = plain(4, c.curve);
    config.eq = c.eq;
    config.bpm_a = 120;
    config.max_lead_secs = 5.0;
    const auto gained = crossfade_stereo(al, ar, bl, br, c.exit, c.entry, config, kRate, gains);
    const auto copies = crossfade_stereo(times(al, gains.a), times(ar, gains.a), times(bl, gains.b), times(br, gains.b),
                                         c.exit, c.entry, config, kRate);
    EXPECT_EQ(gained.fade_len, copies.fade_len) << c.what;
    EXPECT_TRUE(gained.left == copies.left) << c.what;
    EXPECT_TRUE(gained.right == copies.right) << c.what;
    EXPECT_TRUE(gained.mono == copies.mono) << c.what;
  }
}

}  // namespace
}  // namespace engine::crossfade
