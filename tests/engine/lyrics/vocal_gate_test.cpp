#include "engine/lyrics/vocal_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "tests/support/songs.h"

namespace engine::vocals {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<float> signal(double seconds, const std::function<double(double)>& f, std::uint32_t rate = kRate) {
  return testsupport::sampled(seconds, rate, f);
}

double tone(double t) { return 0.5 * std::sin(kTwoPi * 1000.0 * t); }

TimestampedWord word(double start, double probability) {
  return TimestampedWord{"la", "la", start, start + 0.2, probability};
}

TEST(VocalGate, NoWordsMeansNoVocals) {
  const auto audio = signal(2.0, tone);
  const LyricResult r = keep_sung_words({}, audio, kRate);
  EXPECT_TRUE(r.words.empty());
  EXPECT_FALSE(r.has_vocals);
  EXPECT_EQ(r.language, "en");
}

TEST(VocalGate, NearlyVoicelessSongKeepsOnlyConfidentWords) {
  // One vocal frame in 12.5 s: the spans cover exactly 2 %, which counts as
  // nearly voiceless.
  const auto audio = signal(12.5, [](double t) { return t >= 5.0 && t < 5.25 ? tone(t) : 0.0; });
  struct Case {
    std::vector<double> probabilities;
    bool kept;
  };
  const Case cases[] = {
      {{0.35}, false},
      {{0.2, 0.5}, false},  // mean 0.35
      {{0.36}, true},
      {{0.3, 0.42}, true},  // mean 0.36
  };
  for (const Case& c : cases) {
    std::vector<TimestampedWord> words;
    for (double p : c.probabilities) words.push_back(word(5.1, p));
    const LyricResult r = keep_sung_words(words, audio, kRate);
    EXPECT_EQ(r.has_vocals, c.kept) << c.probabilities.front();
    EXPECT_EQ(r.words.size(), c.kept ? c.probabilities.size() : 0u);
    EXPECT_EQ(r.language, "en");
  }
}

TEST(VocalGate, WordsMustStartInsideASpanBothEndsIncluded) {
  // One span, 0.5 s to 1.0 s, in a song that is half sung: unsure words
  // pass the gate here and only the span decides.
  const auto audio = signal(1.5, [](double t) { return t >= 0.5 && t < 1.0 ? tone(t) : 0.0; });
  const std::vector<TimestampedWord> words = {word(0.49, 0.9), word(0.5, 0.1), word(0.75, 0.9), word(1.0, 0.9),
                                              word(1.01, 0.9)};
  const LyricResult r = keep_sung_words(words, audio, kRate);
  ASSERT_EQ(r.words.size(), 3u);
  EXPECT_NEAR(r.words[0].end, 0.7, 1e-12);
  EXPECT_NEAR(r.words[1].end, 0.95, 1e-12);
  EXPECT_NEAR(r.words[2].end, 1.2, 1e-12);
  EXPECT_TRUE(r.has_vocals);
}

TEST(VocalGate, WordsOutsideEverySpanLeaveNoVocals) {
  const auto audio = signal(2.0, [](double t) { return t < 1.0 ? tone(t) : 0.0; });
  const LyricResult r = keep_sung_words({word(1.5, 0.9), word(1.8, 0.9)}, audio, kRate);
  EXPECT_TRUE(r.words.empty());
  EXPECT_FALSE(r.has_vocals);
}

TEST(VocalGate, KeptWordsStartAtTheirOnsetAndKeepTheirEnd) {
  // Sung throughout, with a hush from 1.05 s to 1.22 s: the word placed at
  // 1.1 s moves to the attack (the 20 ms frame at 1.21 s holds its first
  // 10 ms); the word at 0.5 s sits in steady sound and stays.
  const auto audio = signal(2.0, [](double t) { return t >= 1.05 && t < 1.22 ? 0.0 : tone(t); });
  const LyricResult r = keep_sung_words({word(0.5, 0.9), word(1.1, 0.9)}, audio, kRate);
  ASSERT_EQ(r.words.size(), 2u);
  EXPECT_DOUBLE_EQ(r.words[0].start, 0.5);
  EXPECT_NEAR(r.words[1].start, 1.21, 1.0 / kRate);
  EXPECT_NEAR(r.words[1].end, 1.3, 1e-12);
}

TEST(VocalGate, AStartNeverSnapsPastItsEndNorOntoAnotherWordsOnset) {
  // One attack at 1.21 s after a hush from 1.05 s, which the onset search
  // of every word placed from 0.8 s to 1.25 s finds.  The first word there
  // takes it; the next keeps its own start, and so does a word that ends
  // before the attack.
  const auto audio = signal(2.0, [](double t) { return t >= 1.05 && t < 1.22 ? 0.0 : tone(t); });
  const struct {
    std::vector<TimestampedWord> words;
    std::vector<double> starts;
  } cases[] = {
      {{word(1.1, 0.9), word(1.15, 0.9)}, {1.21, 1.15}},
      {{TimestampedWord{"la", "la", 1.1, 1.2, 0.9}, word(1.15, 0.9)}, {1.1, 1.21}},
      {{word(1.1, 0.9), word(1.1, 0.9)}, {1.21, 1.1}},
  };
  for (const auto& c : cases) {
    const LyricResult r = keep_sung_words(c.words, audio, kRate);
    ASSERT_EQ(r.words.size(), c.starts.size());
    for (std::size_t i = 0; i < r.words.size(); ++i) {
      EXPECT_NEAR(r.words[i].start, c.starts[i], 1.0 / kRate) << i;
      EXPECT_DOUBLE_EQ(r.words[i].end, c.words[i].end) << i;
      EXPECT_LT(r.words[i].start, r.words[i].end) << i;
    }
  }
}

}  // namespace
}  // namespace engine::vocals
