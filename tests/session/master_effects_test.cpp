// Master effects against closed forms: a DC level, a ramp read through the
// wobbling tape head, and a sawtooth long enough to pass 2^24 frames.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "session/effects.h"

namespace session::effects {
namespace {

std::string run(const std::vector<MasterEffect>& effects, Buffer& buffer, std::uint32_t sr) {
  std::ostringstream log;
  apply_master_effects(effects, buffer, sr, log);
  return log.str();
}

TEST(MasterGain, ScalesEverySampleOfEveryChannel) {
  Buffer buffer(3, std::vector<float>(64, 0.5f));
  EXPECT_EQ(run({{"gain", {{"db", -6.0}}}, {"gain", {{"db", std::string("-6")}}}}, buffer, 44100), "");
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  for (const auto& channel : buffer) {
    for (const float x : channel) ASSERT_EQ(x, 0.5f * g);  // the text db counts as 0 dB
  }
}

TEST(TapeWarp, ZeroIntensityLeavesTheMixBitIdenticalAndDcStaysDc) {
  Buffer noise(2, std::vector<float>(5000));
  for (std::size_t i = 0; i < 5000; ++i) noise[i % 2][i] = std::sin(static_cast<float>(i) * 0.37f);
  const Buffer before = noise;
  EXPECT_EQ(run({{"tape_warp", {{"intensity", 0.0}}}, {"tape_warp", {{"intensity", -3.0}}}}, noise, 44100), "");
  EXPECT_EQ(noise, before);

  Buffer level(2, std::vector<float>(20000, 0.25f));
  run({{"tape_warp", {{"intensity", 2.0}, {"wow_hz", 3.0}}}}, level, 44100);
  for (const auto& channel : level) {
    for (const float x : channel) ASSERT_EQ(x, 0.25f);
  }
}

// The read head's position for frame i: depth × sin(ω × i / sr) + i, with
// depth = max(intensity × sr / 100, 1) and ω = max(wow, 0.05) × 2π.
double read_position(std::size_t i, float intensity, double wow_hz, std::uint32_t sr) {
  const float depth = std::fmax(intensity * static_cast<float>(sr) * 0.01f, 1.0f);
  const float omega = static_cast<float>(std::fmax(wow_hz, 0.05)) * 6.2831855f;
  return depth * std::sin(static_cast<double>(omega) * (static_cast<double>(i) / sr)) + static_cast<double>(i);
}

TEST(TapeWarp, ARampIsReadAtTheWobblingHeadsPosition) {
  // On a ramp (sample k holds k), linear interpolation gives back the read
  // position itself; before the start it holds the first sample, and past
  // the last pair the last one.
  const std::size_t frames = 20000;
  Buffer buffer(1, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i) buffer[0][i] = static_cast<float>(i);
  run({{"tape_warp", {{"intensity", 1.0}, {"wow_hz", 1.5}}}}, buffer, 1000);
  std::size_t early = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = read_position(i, 1.0f, 1.5, 1000);
    const double expected = t < 0.0 ? 0.0 : t >= frames - 1 ? frames - 1 : t;
    ASSERT_NEAR(buffer[0][i], expected, 4e-3) << i;
    if (t < static_cast<double>(i) - 9.0) ++early;
  }
  EXPECT_GT(early, 0u);  // the head swings by the full depth of 10 frames
}

TEST(TapeWarp, WobbleDefaultsAndLimits) {
  const std::size_t frames = 4000;
  struct Case {
    EffectParams params;
    float intensity;
    double wow_hz;
  };
  const Case cases[] = {
      {{}, 0.3f, 1.5},                                          // the defaults
      {{{"intensity", 7.0}, {"wow_hz", 0.0}}, 2.0f, 0.05},      // clamped, and the slowest wobble
      {{{"intensity", 0.001}, {"wow_hz", true}}, 0.001f, 1.5},  // depth at least one frame
  };
  for (const auto& c : cases) {
    Buffer buffer(1, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) buffer[0][i] = static_cast<float>(i);
    run({{"tape_warp", c.params}}, buffer, 500);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = read_position(i, c.intensity, c.wow_hz, 500);
      const double expected = t < 0.0 ? 0.0 : t >= frames - 1 ? frames - 1 : t;
      ASSERT_NEAR(buffer[0][i], expected, 1e-3) << c.intensity << " " << i;
    }
  }
}

TEST(TapeWarp, IntensityFarBeyondItsLimitIsTheLimit) {
  const auto warped = [](double intensity) {
    Buffer buffer(1, std::vector<float>(3000));
    for (std::size_t i = 0; i < 3000; ++i) buffer[0][i] = std::sin(0.01f * static_cast<float>(i));
    run({{"tape_warp", {{"intensity", intensity}}}}, buffer, 8000);
    return buffer;
  };
  EXPECT_EQ(warped(1e300), warped(2.0));
  EXPECT_EQ(warped(-1e300), warped(0.0));
}

TEST(TapeWarp, StaysSmoothPastTwoToTheTwentyFourFrames) {
  // A sawtooth of exact small integers, so the signal keeps full precision
  // however far in; a read position held in f32 would snap to even frames
  // here and repeat or skip samples.
  const std::size_t frames = (std::size_t{1} << 24) + 60000;
  constexpr std::size_t kTooth = 1000;
  Buffer buffer(1, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i) buffer[0][i] = static_cast<float>(i % kTooth);
  run({{"tape_warp", {}}}, buffer, 44100);
  std::size_t checked = 0;
  for (std::size_t i = (std::size_t{1} << 24); i < frames; i += 7) {
    const double t = read_position(i, 0.3f, 1.5, 44100);
    const double within = std::fmod(t, static_cast<double>(kTooth));
    if (within > kTooth - 2.0) continue;  // the pair of samples spans a tooth's edge
    ASSERT_NEAR(buffer[0][i], within, 1e-3) << i;
    ++checked;
  }
  EXPECT_GT(checked, 8000u);
}

TEST(MasterEffects, UnknownKindsArePassedOverOnce) {
  Buffer buffer(2, std::vector<float>(100, 1.0f));
  EXPECT_EQ(run({{"reverb", {{"scope_block_id", std::string("block:a")}}}, {"Gain", {{"db", 6.0}}}}, buffer, 44100),
            "[effects] unknown master kind \"reverb\", skipping\n"
            "[effects] unknown master kind \"Gain\", skipping\n");
  EXPECT_EQ(buffer, Buffer(2, std::vector<float>(100, 1.0f)));
  Buffer empty;
  EXPECT_EQ(run({{"gain", {{"db", 6.0}}}, {"tape_warp", {}}}, empty, 44100), "");
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace session::effects
