// Transitions of loud songs never clip: whatever the fade curve or the DJ
// style sums, no sample of the transition lies beyond full scale, and a
// transition that stays within it is the render itself, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/normalize.h"
#include "engine/mixing/finder.h"
#include "engine/mixing/render.h"
#include "tests/support/grooves.h"

namespace engine {
namespace {

using crossfade::CrossfadeConfig;
using crossfade::CrossfadeResult;
using testsupport::Stereo;

constexpr double kBpm = 126.0;

float peak(const Stereo& s) {
  float p = 0.0f;
  for (const auto* channel : {&s.left, &s.right}) {
    for (float x : *channel) p = std::max(p, std::abs(x));
  }
  return p;
}

float peak(const CrossfadeResult& r) {
  float p = 0.0f;
  for (const auto* channel : {&r.left, &r.right}) {
    for (float x : *channel) p = std::max(p, std::abs(x));
  }
  return p;
}

double loudness(const Stereo& s) { return normalize::measure_loudness(testsupport::to_audio(s).mono).loudness; }

// A groove of 36 s, driven through tanh until it measures `lufs`, its peak
// then set to `top`: a mastered song.
Stereo master(std::uint32_t seed, double lufs, float top) {
  testsupport::GrooveSong song = testsupport::steady_song(testsupport::four_on_the_floor(), kBpm, 36.0, 0.2, seed);
  const Stereo dry = testsupport::make_groove_song(song);
  const auto drive = [&](double k) {
    Stereo s = dry;
    for (auto* channel : {&s.left, &s.right}) {
      for (float& x : *channel) x = static_cast<float>(std::tanh(k * x));
    }
    const float scale = top / peak(s);
    for (auto* channel : {&s.left, &s.right}) {
      for (float& x : *channel) x *= scale;
    }
    return s;
  };
  double low = 0.1, high = 100.0;
  for (int i = 0; i < 16; ++i) {
    const double mid = std::sqrt(low * high);
    (loudness(drive(mid)) < lufs ? low : high) = mid;
  }
  return drive(high);
}

SongAnalysis analysed(const Stereo& s) {
  SongAnalysis a;
  a.audio = std::make_shared<const AudioData>(testsupport::to_audio(s));
  a.bpm = kBpm;
  beat_grid::BeatGrid g;
  g.bpm = kBpm;
  g.beat_period = 60.0 / kBpm;
  g.first_beat = 0.2;
  for (double t = g.first_beat; t < 36.0; t += g.beat_period) g.beats.push_back(t);
  for (std::size_t i = 0; i < g.beats.size(); i += 4) g.downbeats.push_back(i);
  a.beat_grid = g;
  return a;
}

// A fade: a DJ style, or a plain curve.
struct Fade {
  std::string name;
  crossfade::EqMode eq;
  std::uint8_t curve = crossfade::kCurveEqualPower;
};

// Every DJ style and the three plain curves.
std::vector<Fade> fades() {
  std::vector<Fade> out;
  for (const auto style : djstyles::kAllStyles)
    out.push_back({std::string(djstyles::text(style)), crossfade::EqMode::with(style)});
  for (const std::uint8_t curve : {crossfade::kCurveLinear, crossfade::kCurveEqualPower, crossfade::kCurveSCurve}) {
    out.push_back({"curve " + std::to_string(curve), crossfade::EqMode::off(), curve});
  }
  return out;
}

CrossfadeConfig config_for(const Fade& fade) {
  CrossfadeConfig c;
  c.max_lead_secs = 10.0;
  c.fade_secs = 8.0;
  c.beat_snap = true;
  c.phrase_anchor = false;
  c.curve = fade.curve;
  c.eq = fade.eq;
  c.preferred_exit_time = 20.0;
  c.preferred_entry_time = 6.0;
  return c;
}

TEST(FinderHeadroom, NoSampleOfATransitionOfLoudSongsLiesBeyondFullScale) {
  struct Pair {
    const char* what;
    Stereo a, b;
    bool past_full_scale;  // whether some fade sums the two beyond 1.0
  };
  // Two loud masters, gained down to −14 dB, and a dynamic song into
  // itself, whose gain stops at the 0.99 peak and whose kicks then meet in
  // phase through the fade.
  const Stereo dynamic = master(5, -20.0, 0.999f);
  const Pair pairs[] = {
      {"two masters at -8 LUFS", master(1, -8.0, 0.999f), master(2, -8.0, 0.999f), false},
      {"a dynamic song into itself", dynamic, dynamic, true},
  };
  EXPECT_NEAR(loudness(pairs[0].a), -8.0, 0.1);
  EXPECT_FLOAT_EQ(peak(pairs[0].a), 0.999f);
  for (const auto& p : pairs) {
    const SongAnalysis a = analysed(p.a);
    const SongAnalysis b = analysed(p.b);
    float loudest = 0.0f;
    for (const Fade& fade : fades()) {
      const CrossfadeResult r = find_transition(a, b, config_for(fade));
      const float top = peak(r);
      EXPECT_LE(top, 1.0f) << p.what << ", " << fade.name;
      loudest = std::max(loudest, top);
      for (std::size_t i = 0; i < r.mono.size(); ++i) {
        ASSERT_EQ(r.mono[i], (r.left[i] + r.right[i]) * 0.5f) << p.what << ", " << fade.name << " at " << i;
      }
    }
    if (p.past_full_scale) {
      EXPECT_GT(loudest, 0.99f) << p.what;  // limited to full scale, not below it
    }
  }
}

TEST(FinderHeadroom, ATransitionWithinFullScaleIsTheRenderBitForBit) {
  // Quiet songs: the finder's transition is the renderer's of the two
  // songs gained to −14 dB, not a sample changed.
  const Stereo quiet_a = master(3, -20.0, 0.2f);
  const Stereo quiet_b = master(4, -20.0, 0.2f);
  const SongAnalysis a = analysed(quiet_a);
  const SongAnalysis b = analysed(quiet_b);
  const auto gain = [](const Stereo& s) {
    return static_cast<float>(std::min(std::pow(10.0, (-14.0 - loudness(s)) / 20.0), 0.99 / peak(s)));
  };
  for (const Fade& fade : fades()) {
    const CrossfadeConfig config = config_for(fade);
    const CrossfadeResult r = find_transition(a, b, config);
    ASSERT_LT(peak(r), 1.0f) << fade.name;
    CrossfadeConfig plain = config;
    plain.bpm_a = kBpm;
    plain.bpm_b = kBpm;
    plain.beat_snap = false;
    const auto at = [](double t) { return (std::floor(t * 44100) + 0.5) / 44100; };
    const CrossfadeResult reference =
        crossfade::crossfade_stereo(quiet_a.left, quiet_a.right, quiet_b.left, quiet_b.right, at(r.exit_time),
                                    at(r.entry_time), plain, 44100, {gain(quiet_a), gain(quiet_b)});
    EXPECT_EQ(r.left, reference.left) << fade.name;
    EXPECT_EQ(r.right, reference.right) << fade.name;
  }
}

}  // namespace
}  // namespace engine
