// Drum transcription on a generated kit: kicks, snares and hats found where
// they were placed, sorted by kind, and laid onto the bars' steps.
#include "engine/analysis/drums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace engine::drums {
namespace {

constexpr std::uint32_t kRate = 44100;

enum class Piece { Kick, Snare, Hat };

// Adds one drum sound at time t: a kick is a sine falling from 120 to 50 Hz,
// a snare a burst of white noise over a 400 Hz body, a hat a burst of
// partials between 3 and 7.5 kHz.  Each ends with a 10 ms fade, so its end
// is no click of its own.
void add_hit(std::vector<float>& out, double t, Piece piece, float gain, std::mt19937& rng) {
  std::normal_distribution<float> noise(0.0f, 0.3f);
  const std::size_t start = static_cast<std::size_t>(t * kRate);
  const std::size_t len = static_cast<std::size_t>(0.24 * kRate);
  const std::size_t fade = static_cast<std::size_t>(0.01 * kRate);
  double phase = 0.0;
  for (std::size_t i = 0; i < len && start + i < out.size(); ++i) {
    const double s = static_cast<double>(i) / kRate;
    float v = 0.0f;
    switch (piece) {
      case Piece::Kick: {
        phase += 2.0 * std::numbers::pi * (50.0 + 70.0 * std::exp(-s / 0.03)) / kRate;
        v = static_cast<float>(std::sin(phase) * std::exp(-s / 0.05));
        break;
      }
      case Piece::Snare:
        v = static_cast<float>((noise(rng) + 0.3 * std::sin(2.0 * std::numbers::pi * 400.0 * s)) * std::exp(-s / 0.05));
        break;
      case Piece::Hat: {
        double sum = 0.0;
        for (double f = 3000.0; f <= 7500.0; f += 730.0) sum += std::sin(2.0 * std::numbers::pi * f * s + f);
        v = static_cast<float>(0.15 * sum * std::exp(-s / 0.02));
        break;
      }
    }
    if (i + fade > len) v *= static_cast<float>(len - i) / static_cast<float>(fade);
    out[start + i] += gain * v;
  }
}

// A grid of beats every 0.5 s (120 BPM) from 0.5 s, a downbeat every fourth.
beat_grid::BeatGrid grid_120(std::size_t beats) {
  beat_grid::BeatGrid g;
  g.bpm = 120.0;
  g.beat_period = 0.5;
  g.first_beat = 0.5;
  for (std::size_t i = 0; i < beats; ++i) {
    g.beats.push_back(0.5 + 0.5 * static_cast<double>(i));
    if (i % 4 == 0) g.downbeats.push_back(i);
  }
  return g;
}

// Two bars of a 120 BPM loop from 0.5 s on a 16-step bar: kicks on 0, 4, 8,
// 12; hats on 2, 6, 14; a snare on 10.
std::vector<float> loop_120(int bars) {
  std::vector<float> out(static_cast<std::size_t>((0.5 + 2.0 * bars + 1.0) * kRate), 0.0f);
  std::mt19937 rng(7);
  for (int bar = 0; bar < bars; ++bar) {
    const double s = 0.5 + 2.0 * bar;
    for (int step : {0, 4, 8, 12}) add_hit(out, s + step * 0.125, Piece::Kick, 0.9f, rng);
    for (int step : {2, 6, 14}) add_hit(out, s + step * 0.125, Piece::Hat, 0.5f, rng);
    add_hit(out, s + 10 * 0.125, Piece::Snare, 0.7f, rng);
  }
  return out;
}

TEST(DrumTranscription, FindsEachHitOfALoopWithItsKind) {
  const std::vector<DrumHit> hits = transcribe_drums(loop_120(4), kRate);
  ASSERT_EQ(hits.size(), 4u * 8u);
  double strongest = 0.0;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const int step = static_cast<int>(std::lround((hits[i].time - 0.5) / 0.125)) % 16;
    const DrumKind expected = step == 10 ? DrumKind::Mid : (step % 4 == 0 ? DrumKind::Low : DrumKind::High);
    EXPECT_EQ(hits[i].kind, expected) << "hit " << i << " at " << hits[i].time;
    EXPECT_GT(hits[i].velocity, 0.0);
    EXPECT_LE(hits[i].velocity, 1.0);
    strongest = std::max(strongest, hits[i].velocity);
    if (i > 0) {
      EXPECT_GT(hits[i].time, hits[i - 1].time);
    }
  }
  EXPECT_EQ(strongest, 1.0);
}

TEST(DrumTranscription, LoopLandsOnItsSteps) {
  const std::vector<DrumHit> hits = transcribe_drums(loop_120(4), kRate);
  const std::vector<DrumBar> bars = to_step_grid(hits, grid_120(17), 16);
  ASSERT_EQ(bars.size(), 4u);
  for (const DrumBar& bar : bars) {
    ASSERT_EQ(bar.steps.size(), 16u);
    EXPECT_DOUBLE_EQ(bar.time_start_secs, 0.5 + 2.0 * static_cast<double>(bar.bar_index));
    for (int step = 0; step < 16; ++step) {
      const DrumStep& s = bar.steps[step];
      EXPECT_EQ(s.kick.has_value(), step % 4 == 0) << "bar " << bar.bar_index << " step " << step;
      EXPECT_EQ(s.snare.has_value(), step == 10) << "bar " << bar.bar_index << " step " << step;
      EXPECT_EQ(s.hihat.has_value(), step == 2 || step == 6 || step == 14)
          << "bar " << bar.bar_index << " step " << step;
    }
  }
}

TEST(DrumTranscription, ShortOrEmptyInputHasNoHits) {
  std::mt19937 rng(1);
  std::vector<float> one(2048, 0.0f);
  add_hit(one, 0.01, Piece::Kick, 0.9f, rng);
  EXPECT_TRUE(transcribe_drums(std::vector<float>(2047, 0.5f), kRate).empty());
  EXPECT_TRUE(transcribe_drums(one, kRate).empty());  // one frame: no room for the local window
  EXPECT_TRUE(transcribe_drums(std::vector<float>(kRate, 0.0f), kRate).empty());
  EXPECT_TRUE(transcribe_drums(loop_120(1), 0).empty());
}

TEST(DrumTranscription, ASingleHitHasVelocityOne) {
  std::vector<float> song(2 * kRate, 0.0f);
  std::mt19937 rng(3);
  add_hit(song, 1.0, Piece::Snare, 0.3f, rng);
  const auto hits = transcribe_drums(song, kRate);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].velocity, 1.0);
  EXPECT_NEAR(hits[0].time, 1.0, 0.01);
}

TEST(DrumTranscription, HitsCloserThanTheGapCountOnce) {
  // A second, louder kick 20 ms after the first: inside the 50 ms gap.
  std::vector<float> song(2 * kRate, 0.0f);
  std::mt19937 rng(3);
  add_hit(song, 1.0, Piece::Kick, 0.3f, rng);
  add_hit(song, 1.02, Piece::Kick, 0.9f, rng);
  EXPECT_EQ(transcribe_drums(song, kRate).size(), 1u);
}

TEST(DrumTranscription, LowRatesStayInsideTheSpectrum) {
  // At 2 kHz the 2 kHz and 8 kHz band edges lie past the last bin.
  constexpr std::uint32_t rate = 2000;
  std::vector<float> song(4 * rate, 0.0f);
  for (double t = 1.0; t < 3.5; t += 0.5) {
    for (std::size_t i = 0; i < 200; ++i) {
      song[static_cast<std::size_t>(t * rate) + i] += 0.8f * std::exp(-double(i) / 40.0) * std::sin(0.5 * double(i));
    }
  }
  const auto hits = transcribe_drums(song, rate);
  ASSERT_FALSE(hits.empty());
  for (const auto& h : hits) EXPECT_TRUE(std::isfinite(h.velocity));
}

TEST(DrumBands, KindFollowsTheBandTable) {
  const struct {
    float low, mid, high;
    DrumKind kind;
    float raw;
  } cases[] = {
      {1.0f, 1.0f, 1.0f, DrumKind::Mid, 1.0f},  // a counting mid band is a snare
      {0.0f, 0.5f, 0.9f, DrumKind::Mid, 0.9f},
      {1.0f, 0.1f, 0.8f, DrumKind::Low, 1.0f},  // low and high: the larger decides
      {0.8f, 0.1f, 1.0f, DrumKind::High, 1.0f},
      {1.0f, 0.1f, 1.0f, DrumKind::Low, 1.0f},  // equal: high must be strictly larger
      {1.0f, 0.2f, 0.1f, DrumKind::Low, 1.0f},
      {0.1f, 0.2f, 1.0f, DrumKind::High, 1.0f},
      {0.0f, 0.0f, 0.0f, DrumKind::Mid, 0.0f},  // nothing counts
  };
  for (const auto& c : cases) {
    const BandKind k = classify_bands(c.low, c.mid, c.high);
    EXPECT_EQ(k.kind, c.kind) << c.low << " " << c.mid << " " << c.high;
    EXPECT_EQ(k.raw_velocity, c.raw) << c.low << " " << c.mid << " " << c.high;
  }
}

TEST(DrumStepGrid, PlacesHitsByBarAndStep) {
  const beat_grid::BeatGrid grid = grid_120(9);  // bars at 0.5, 2.5; ends at 4.5
  const std::vector<DrumHit> hits = {
      {0.4, 1.0, DrumKind::Low},          // before the first downbeat: not placed
      {0.5, 0.4, DrumKind::Low},          // step 0
      {0.55, 0.6, DrumKind::Low},         // same step, louder: kept
      {0.56, 0.5, DrumKind::Low},         // same step, softer: ignored
      {0.55, 0.3, DrumKind::Mid},         // a snare in the same step fills its own field
      {2.5 - 0.01, 0.7, DrumKind::High},  // the last 1 % of bar 0: step 15
      {2.5, 0.9, DrumKind::High},         // exactly on the next downbeat: bar 1, step 0
      {4.5, 1.0, DrumKind::Low},          // on the last downbeat: no bar
  };
  const auto bars = to_step_grid(hits, grid, 16);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].steps[0].kick, 0.6);
  EXPECT_EQ(bars[0].steps[0].snare, 0.3);
  EXPECT_FALSE(bars[0].steps[0].hihat.has_value());
  EXPECT_EQ(bars[0].steps[15].hihat, 0.7);
  EXPECT_EQ(bars[1].steps[0].hihat, 0.9);
  EXPECT_EQ(bars[1].bar_index, 1u);
  EXPECT_DOUBLE_EQ(bars[1].time_start_secs, 2.5);
  for (std::size_t i = 1; i < 16; ++i) EXPECT_FALSE(bars[1].steps[i].kick.has_value());
}

TEST(DrumStepGrid, NoStepsOrTooFewDownbeatsGiveNoBars) {
  const std::vector<DrumHit> hits = {{1.0, 1.0, DrumKind::Low}};
  EXPECT_TRUE(to_step_grid(hits, grid_120(9), 0).empty());
  EXPECT_TRUE(to_step_grid(hits, grid_120(4), 16).empty());
  EXPECT_TRUE(to_step_grid(hits, beat_grid::BeatGrid{}, 16).empty());
}

}  // namespace
}  // namespace engine::drums
