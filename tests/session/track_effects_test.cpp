// Track effects against closed forms on generated signals: DC, ramps and
// impulses, where the right answer can be written down sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "session/effects.h"

namespace session::effects {
namespace {

Buffer filled(std::size_t channels, std::size_t frames, float (*f)(std::size_t channel, std::size_t frame)) {
  Buffer b(channels, std::vector<float>(frames));
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t i = 0; i < frames; ++i) b[c][i] = f(c, i);
  }
  return b;
}

Buffer dc(std::size_t channels, std::size_t frames, float value) {
  return Buffer(channels, std::vector<float>(frames, value));
}

LyricBlock block(std::string id, double start, double duration, std::vector<Word> words = {}) {
  LyricBlock b;
  b.id = std::move(id);
  b.start_in_session_secs = start;
  b.duration_secs = duration;
  b.words = std::move(words);
  return b;
}

LyricTrack track(std::vector<LyricBlock> blocks, std::vector<Effect> effects) {
  LyricTrack t;
  t.id = "track:1";
  t.name = "Vox";
  t.blocks = std::move(blocks);
  t.effects = std::move(effects);
  return t;
}

std::string run(const LyricTrack& t, Buffer& buffer, std::uint32_t sr) {
  std::ostringstream log;
  apply_track_effects(t, buffer, sr, log);
  return log.str();
}

TEST(TrackGain, ScalesExactlyTheScopedBlocksSpanInEveryChannel) {
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  EXPECT_NEAR(g, 0.501187f, 1e-6f);
  // Block b spans frames 100 … 299 at 1 kHz; block a's audio inside that
  // span is scaled too, the rest of the track is not.
  const LyricTrack t = track({block("block:a", 0.0, 0.25), block("block:b", 0.1, 0.2)},
                             {{"gain", {{"db", -6.0}, {"scope_block_id", std::string("block:b")}}}});
  Buffer buffer = dc(2, 400, 1.0f);
  EXPECT_EQ(run(t, buffer, 1000), "");
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 400; ++i) ASSERT_EQ(buffer[c][i], i >= 100 && i < 300 ? g : 1.0f) << c << " " << i;
  }
}

TEST(TrackGain, SpansRoundHalvesAwayFromZeroAndStopAtTheBuffersEnd) {
  struct Case {
    double start, duration;
    std::uint32_t sr;
    std::size_t frames, first, end;  // the scaled span [first, end)
  };
  const Case cases[] = {
      {0.25, 1.0, 2, 8, 1, 3},          // 0.5 → 1, 2.5 → 3
      {0.75, 0.5, 2, 8, 2, 3},          // 1.5 → 2, 2.5 → 3
      {2.0, 10.0, 2, 8, 4, 8},          // runs past the end: stops at F
      {-3.0, 4.0, 2, 8, 0, 2},          // a negative start counts from 0
      {10.0, 1.0, 2, 8, 0, 0},          // starts past the end: nothing
      {std::nan(""), 1.0, 2, 8, 0, 0},  // NaN start is 0, and NaN + 1 is NaN: empty
      {1e300, 1e300, 44100, 8, 0, 0},   // saturates instead of wrapping
      {0.0, -1.0, 2, 8, 0, 0},          // a length below zero
  };
  for (const auto& c : cases) {
    const LyricTrack t = track({block("block:a", c.start, c.duration)}, {{"gain", {{"db", 20.0}}}});
    Buffer buffer = dc(1, c.frames, 1.0f);
    run(t, buffer, c.sr);
    ASSERT_EQ(buffer[0].size(), c.frames);
    for (std::size_t i = 0; i < c.frames; ++i) {
      EXPECT_EQ(buffer[0][i], i >= c.first && i < c.end ? 10.0f : 1.0f) << c.start << " " << i;
    }
  }
}

TEST(TrackEffects, ScopeSelectsBlocksByIdOnlyFromText) {
  const std::vector<LyricBlock> blocks = {block("block:a", 0.0, 0.1), block("block:b", 0.2, 0.1)};
  struct Case {
    EffectParam scope;
    float first, second;  // the gain left on each block's span
  };
  const Case cases[] = {
      {std::string("block:a"), 2.0f, 1.0f},
      {std::string("block:elsewhere"), 1.0f, 1.0f},  // a block of another track: nothing
      {std::string("BLOCK:A"), 1.0f, 1.0f},
      {1.0, 2.0f, 2.0f},  // a number under the name scopes nothing: all blocks
      {true, 2.0f, 2.0f},
  };
  for (const auto& c : cases) {
    const LyricTrack t = track(blocks, {{"gain", {{"db", 20.0 * std::log10(2.0)}, {"scope_block_id", c.scope}}}});
    Buffer buffer = dc(1, 400, 1.0f);
    EXPECT_EQ(run(t, buffer, 1000), "");
    EXPECT_FLOAT_EQ(buffer[0][50], c.first);
    EXPECT_FLOAT_EQ(buffer[0][250], c.second);
    EXPECT_EQ(buffer[0][150], 1.0f);
  }
}

TEST(PanWord, FoldsEachOccurrenceToMonoAndPansItWithEqualPower) {
  // Words count from the block's start (1 s): "LOVE" at frames
  // 1100 … 1199, "love," at 1300 …, "love" at 1500 … 1599.
  const LyricBlock b = block("block:a", 1.0, 1.0, {{"LOVE", 0.1, 0.2}, {"love,", 0.3, 0.4}, {"love", 0.5, 0.6}});
  const LyricTrack t = track({b}, {{"pan_word", {{"word", std::string(" Love\t")}, {"from", -1.0}, {"to", 1.0}}}});
  Buffer buffer = filled(3, 2000, [](std::size_t c, std::size_t) { return c == 0 ? 0.75f : c == 1 ? 0.25f : 0.9f; });
  EXPECT_EQ(run(t, buffer, 1000), "");
  for (const std::size_t first : {1100u, 1500u}) {
    EXPECT_EQ(buffer[0][first], 0.5f);
    EXPECT_EQ(buffer[1][first], 0.0f);  // the first sample wholly in channel 0
    for (std::size_t i = 0; i < 100; ++i) {
      const double theta = (static_cast<double>(i) / 100.0) * std::numbers::pi / 2.0;
      EXPECT_NEAR(buffer[0][first + i], 0.5 * std::cos(theta), 1e-6) << i;
      EXPECT_NEAR(buffer[1][first + i], 0.5 * std::sin(theta), 1e-6) << i;
    }
  }
  // Outside the matching words, and beyond channel 1, nothing changes.
  for (const std::size_t i : {1099u, 1200u, 1300u, 1350u, 1600u}) {
    EXPECT_EQ(buffer[0][i], 0.75f) << i;
    EXPECT_EQ(buffer[1][i], 0.25f) << i;
  }
  for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(buffer[2][i], 0.9f);
}

TEST(TrackEffects, ParametersFarOutOfRangeAreLimitedLikeAnyOther) {
  const LyricBlock b = block("block:a", 0.0, 1.0, {{"love", 0.1, 0.2}, {"love", 0.3, 0.4}});
  const auto result = [&](Effect e) {
    Buffer buffer = filled(2, 1000, [](std::size_t c, std::size_t i) { return c == 0 ? 0.001f * i : -0.5f; });
    run(track({b}, {e}), buffer, 1000);
    return buffer;
  };
  EXPECT_EQ(result({"pan_word", {{"word", std::string("love")}, {"from", -1e300}, {"to", 1e300}}}),
            result({"pan_word", {{"word", std::string("love")}, {"from", -1.0}, {"to", 1.0}}}));
  EXPECT_EQ(result({"echo_shared_word", {{"word", std::string("love")}, {"feedback", 1e300}, {"taps", -1e300}}}),
            result({"echo_shared_word", {{"word", std::string("love")}, {"feedback", 0.95}, {"taps", 1.0}}}));
  // An absurd transposition silences the word's span and nothing else; its
  // first sample reads 0 × infinity, a NaN left for the render's clamp.
  const Buffer wild = result({"transpose_every_nth_word", {{"n", 1.0}, {"semitones", 1e300}}});
  const Buffer plain = result({"gain", {{"db", 0.0}}});
  for (std::size_t i = 0; i < 1000; ++i) {
    const bool in_word = (i >= 100 && i < 200) || (i >= 300 && i < 400);
    if (!in_word) {
      ASSERT_EQ(wild[0][i], plain[0][i]) << i;
    }
    if (in_word && i != 100 && i != 300) {
      ASSERT_EQ(wild[0][i], 0.0f) << i;
    }
  }
}

TEST(PanWord, NeedsTwoChannelsAndAWordText) {
  const LyricBlock b = block("block:a", 0.0, 1.0, {{"love", 0.1, 0.2}});
  const std::vector<Effect> effects[] = {
      {{"pan_word", {{"word", std::string("love")}}}},  // on a mono buffer below
      {{"pan_word", {{"word", 1.0}}}},
      {{"pan_word", {}}},
  };
  for (std::size_t k = 0; k < std::size(effects); ++k) {
    Buffer buffer = dc(k == 0 ? 1 : 2, 500, 0.5f);
    run(track({b}, effects[k]), buffer, 1000);
    EXPECT_EQ(buffer, dc(k == 0 ? 1 : 2, 500, 0.5f)) << k;
  }
}

// A ramp: sample i holds i, exactly.
Buffer ramp(std::size_t channels, std::size_t frames) {
  return filled(channels, frames, [](std::size_t, std::size_t i) { return static_cast<float>(i); });
}

const std::vector<Word> kFourWords = {{"a", 0.0, 0.1}, {"b", 0.1, 0.2}, {"c", 0.2, 0.3}, {"d", 0.3, 0.4}};

TEST(TransposeEveryNthWord, AnOctaveUpPlaysTheWordTwiceAsFastThenSilence) {
  const LyricTrack t = track({block("block:a", 0.0, 0.4, kFourWords)},
                             {{"transpose_every_nth_word", {{"n", 2.0}, {"semitones", 12.0}}}});
  Buffer buffer = ramp(2, 500);
  run(t, buffer, 1000);
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t w = 0; w < 4; ++w) {
      const std::size_t a = w * 100;
      for (std::size_t k = 0; k < 100; ++k) {
        const float expected = w % 2 == 0 ? static_cast<float>(a + k)      // words 1 and 3 untouched
                               : k < 50   ? static_cast<float>(a + 2 * k)  // double speed
                                          : 0.0f;                            // then silent
        ASSERT_EQ(buffer[c][a + k], expected) << c << " word " << w + 1 << " k " << k;
      }
    }
    EXPECT_EQ(buffer[c][450], 450.0f);
  }
}

TEST(TransposeEveryNthWord, AnOctaveDownInterpolatesAndIsCutAtTheSpansEnd) {
  const LyricTrack t = track({block("block:a", 0.0, 0.4, kFourWords)},
                             {{"transpose_every_nth_word", {{"n", 4.0}, {"semitones", -12.0}}}});
  Buffer buffer = ramp(1, 400);
  run(t, buffer, 1000);
  for (std::size_t k = 0; k < 100; ++k) ASSERT_FLOAT_EQ(buffer[0][300 + k], 300.0f + 0.5f * static_cast<float>(k));
  for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(buffer[0][i], static_cast<float>(i));
}

TEST(TransposeEveryNthWord, WhichWordsAreTransformed) {
  struct Case {
    EffectParams params;
    std::vector<bool> transformed;  // per word
  };
  const Case cases[] = {
      {{{"n", 0.0}, {"semitones", 12.0}}, {true, true, true, true}},  // n below 1 acts as 1
      {{{"n", 0.5}, {"semitones", 12.0}}, {true, true, true, true}},
      {{{"n", 2.9}, {"semitones", 12.0}}, {false, true, false, true}},  // truncated to 2
      {{{"semitones", 12.0}}, {false, false, true, false}},             // n defaults to 3
      {{{"n", 1e300}, {"semitones", 12.0}}, {false, false, false, false}},
      {{{"n", 1.0}, {"semitones", 0.0}}, {false, false, false, false}},
      {{{"n", 1.0}, {"semitones", std::string("12")}}, {false, false, false, false}},
      {{{"n", 1.0}}, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    Buffer buffer = ramp(1, 400);
    run(track({block("block:a", 0.0, 0.4, kFourWords)}, {{"transpose_every_nth_word", c.params}}), buffer, 1000);
    for (std::size_t w = 0; w < 4; ++w) {
      // Past the word's first half, a transformed word is silent.
      EXPECT_EQ(buffer[0][w * 100 + 75] == 0.0f, c.transformed[w]) << "word " << w + 1;
    }
  }
}

TEST(EchoSharedWord, DefaultsPlaceFourEchoesWithFallingGains) {
  // An impulse where the word starts; at 44.1 kHz the 240 ms delay is
  // trunc(0.24 × 44100) = 10584 frames.
  const LyricTrack t = track({block("block:a", 0.0, 1.0, {{"love", 0.0, 0.01}})},
                             {{"echo_shared_word", {{"word", std::string("love")}}}});
  Buffer buffer = dc(2, 60000, 0.0f);
  buffer[0][0] = 1.0f;
  buffer[1][0] = -0.5f;
  run(t, buffer, 44100);
  const float gains[] = {0.35f, 0.35f * 0.35f, 0.35f * 0.35f * 0.35f, 0.35f * 0.35f * 0.35f * 0.35f};
  EXPECT_NEAR(gains[2], 0.043f, 1e-3f);
  EXPECT_NEAR(gains[3], 0.015f, 1e-3f);
  for (std::size_t i = 1; i < 60000; ++i) {
    const std::size_t k = i / 10584;
    const float expected = i % 10584 == 0 && k <= 4 ? gains[k - 1] : 0.0f;
    ASSERT_EQ(buffer[0][i], expected) << i;
    ASSERT_EQ(buffer[1][i], -0.5f * expected) << i;
  }
}

// Where echoes of an impulse at frame 0 land, and with which gain, at
// 1 kHz with a 10 ms delay (10 frames) in a buffer of `frames`.
std::vector<std::pair<std::size_t, float>> echoes(EffectParams params, std::size_t frames = 400) {
  params.emplace("word", std::string("hey"));
  params.emplace("delay_ms", 10.0);
  const LyricTrack t = track({block("block:a", 0.0, 1.0, {{"hey", 0.0, 0.001}})}, {{"echo_shared_word", params}});
  Buffer buffer = dc(1, frames, 0.0f);
  buffer[0][0] = 1.0f;
  run(t, buffer, 1000);
  std::vector<std::pair<std::size_t, float>> out;
  for (std::size_t i = 1; i < frames; ++i) {
    if (buffer[0][i] != 0.0f) out.emplace_back(i, buffer[0][i]);
  }
  return out;
}

TEST(EchoSharedWord, LimitsFeedbackTapsAndQuietEchoes) {
  // Feedback 2 is clamped to 0.95 and 20 taps to 12.
  const auto loud = echoes({{"feedback", 2.0}, {"taps", 20.0}});
  ASSERT_EQ(loud.size(), 12u);
  EXPECT_EQ(loud.front(), std::pair(std::size_t{10}, 0.95f));
  EXPECT_EQ(loud.back().first, 120u);
  EXPECT_NEAR(loud.back().second, std::pow(0.95, 12), 1e-6);
  // Echoes stop once the gain would fall below 0.0001: 0.05, 0.0025,
  // 0.000125, and not 6.25e-6, though twelve taps are allowed.
  EXPECT_EQ(echoes({{"feedback", 0.05}, {"taps", 12.0}}).size(), 3u);
  // Taps truncate: 2.9 taps are two.
  EXPECT_EQ(echoes({{"taps", 2.9}}).size(), 2u);
  // A tap that would start at or past the end is not added, nor any later.
  EXPECT_EQ(echoes({{"taps", 12.0}, {"feedback", 0.9}}, 30).size(), 2u);
  // Feedback 0 adds only a silent tap.
  EXPECT_TRUE(echoes({{"feedback", 0.0}}).empty());
  // A delay far beyond the buffer, or taps without end, stay within it.
  EXPECT_TRUE(echoes({{"delay_ms", 1e300}}).empty());
  EXPECT_EQ(echoes({{"taps", std::numeric_limits<double>::max()}}, 60).size(), 5u);
}

TEST(EchoSharedWord, EchoesTheWordAsItSoundsIncludingEarlierEchoes) {
  // Two occurrences 10 frames apart with a 10 ms delay: the second one's
  // snapshot already holds the first one's first echo.
  const LyricTrack t = track(
      {block("block:a", 0.0, 1.0, {{"hey", 0.0, 0.001}, {"Hey", 0.01, 0.011}})},
      {{"echo_shared_word", {{"word", std::string("hey")}, {"delay_ms", 10.0}, {"taps", 1.0}, {"feedback", 0.5}}}});
  Buffer buffer = dc(1, 100, 0.0f);
  buffer[0][0] = 1.0f;
  run(t, buffer, 1000);
  EXPECT_EQ(buffer[0][10], 0.5f);
  EXPECT_EQ(buffer[0][20], 0.25f);
  EXPECT_EQ(buffer[0][30], 0.0f);
}

TEST(TrackEffects, UnknownKindsArePassedOverOncePerTargetBlock) {
  const std::vector<LyricBlock> three = {block("block:a", 0.0, 0.1), block("block:b", 0.1, 0.1),
                                         block("block:c", 0.2, 0.1)};
  const std::string reverb = "[effects] unknown kind \"reverb\", skipping\n";
  const std::string warp = "[effects] tape_warp is master-only; skipping at block scope\n";
  struct Case {
    Effect effect;
    std::string log;
  };
  const Case cases[] = {
      {{"reverb", {}}, reverb + reverb + reverb},
      {{"Gain", {{"db", 6.0}}},
       std::string("[effects] unknown kind \"Gain\", skipping\n") + "[effects] unknown kind \"Gain\", skipping\n" +
           "[effects] unknown kind \"Gain\", skipping\n"},
      {{"gain ", {{"db", 6.0}, {"scope_block_id", std::string("block:b")}}},
       "[effects] unknown kind \"gain \", skipping\n"},
      {{"tape_warp", {}}, warp + warp + warp},
      {{"tape_warp", {{"scope_block_id", std::string("block:c")}}}, warp},
      {{"say \"hi\"\n", {{"scope_block_id", std::string("block:a")}}},
       "[effects] unknown kind \"say \\\"hi\\\"\\n\", skipping\n"},
      {{"reverb", {{"scope_block_id", std::string("block:z")}}}, ""},
  };
  for (const auto& c : cases) {
    Buffer buffer = ramp(2, 300);
    EXPECT_EQ(run(track(three, {c.effect}), buffer, 1000), c.log);
    EXPECT_EQ(buffer, ramp(2, 300));
  }
}

TEST(TrackEffects, EffectsRunInListOrder) {
  // Gain then transpose versus transpose then gain differ where the gain
  // span ends inside a transposed word.
  const LyricBlock b = block("block:a", 0.0, 0.05, {{"w", 0.0, 0.1}});
  const Effect gain{"gain", {{"db", 20.0}}};
  const Effect up{"transpose_every_nth_word", {{"n", 1.0}, {"semitones", 12.0}}};
  Buffer first = dc(1, 100, 1.0f);
  run(track({b}, {gain, up}), first, 1000);
  EXPECT_EQ(first[0][10], 10.0f);  // reads frame 20, already scaled
  EXPECT_EQ(first[0][30], 1.0f);   // reads frame 60, outside the gain span
  Buffer second = dc(1, 100, 1.0f);
  run(track({b}, {up, gain}), second, 1000);
  EXPECT_EQ(second[0][30], 10.0f);
  EXPECT_EQ(second[0][60], 0.0f);
}

}  // namespace
}  // namespace session::effects
