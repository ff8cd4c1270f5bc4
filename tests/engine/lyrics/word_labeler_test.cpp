#include "engine/lyrics/word_labeler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <vector>

#include "tests/support/songs.h"

namespace engine::word_labeler {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<float> signal(double seconds, const std::function<double(double)>& f, std::uint32_t rate = kRate) {
  return testsupport::sampled(seconds, rate, f);
}

std::vector<CandidateKind> kinds(const std::vector<WordCandidate>& cs) {
  std::vector<CandidateKind> out;
  for (const auto& c : cs) out.push_back(c.kind);
  return out;
}

const WordCandidate* find(const std::vector<WordCandidate>& cs, CandidateKind kind) {
  for (const auto& c : cs) {
    if (c.kind == kind) return &c;
  }
  return nullptr;
}

using K = CandidateKind;

TEST(WordCandidates, AllFourKindsInOrder) {
  // Hush from 0.95 s, an attack at 1.12 s: the onset lies 110 ms after the
  // word.  The 25 Hz hum under the hush crosses zero 11 ms before the word
  // and 9 ms after it; the nearer one is the cut.
  const auto audio = signal(2.0, [](double t) {
    if (t >= 1.12) return 0.5 * std::sin(kTwoPi * 440.0 * t);
    if (t >= 0.95) return 0.001 * std::sin(kTwoPi * 25.0 * (t - 1.009));
    return 0.3 * std::sin(kTwoPi * 440.0 * t);
  });
  const auto cs = candidates_for_word(audio, kRate, 1.0);
  ASSERT_EQ(kinds(cs), (std::vector<K>{K::Raw, K::Onset, K::ZeroCross, K::ShiftedEarly}));
  EXPECT_DOUBLE_EQ(cs[0].time, 1.0);
  EXPECT_NEAR(cs[1].time, 1.11, 2.0 / kRate);
  EXPECT_NEAR(cs[2].time, 1.009, 2.0 / kRate) << "the crossing of the hum nearest the word";
  EXPECT_NEAR(cs[3].time, 0.92, 1e-12);
}

TEST(WordCandidates, ShiftedEarlyStopsAtZeroAndNeedsEightMilliseconds) {
  const std::vector<float> steady = signal(1.0, [](double t) { return 0.5 + 0.1 * std::sin(kTwoPi * 3.0 * t); });
  const auto at_50ms = candidates_for_word(steady, kRate, 0.05);
  const WordCandidate* early = find(at_50ms, K::ShiftedEarly);
  ASSERT_NE(early, nullptr);
  EXPECT_DOUBLE_EQ(early->time, 0.0);
  // 0 lies 5 ms (220 samples) before the word, inside the 8 ms (352 samples).
  EXPECT_EQ(find(candidates_for_word(steady, kRate, 0.005), K::ShiftedEarly), nullptr);
}

TEST(WordCandidates, CloseProposalsAreLeftOut) {
  // Steady sound that never crosses zero: no onset, and the quietest sample
  // within 25 ms is the word's own position, so only raw and shifted_early.
  const std::vector<float> positive(kRate, 0.5f);
  EXPECT_EQ(kinds(candidates_for_word(positive, kRate, 0.5)), (std::vector<K>{K::Raw, K::ShiftedEarly}));

  // A crossing 5 ms after the word is within 8 ms of it: no zerocross.
  const auto near_crossing = signal(1.0, [](double t) { return t < 0.505 ? 0.5 : -0.5; });
  EXPECT_EQ(find(candidates_for_word(near_crossing, kRate, 0.5), K::ZeroCross), nullptr);
  // A crossing 20 ms after it is kept.
  const auto far_crossing = signal(1.0, [](double t) { return t < 0.52 ? 0.5 : -0.5; });
  const auto far_candidates = candidates_for_word(far_crossing, kRate, 0.5);  // z points into it
  const WordCandidate* z = find(far_candidates, K::ZeroCross);
  ASSERT_NE(z, nullptr);
  EXPECT_NEAR(z->time, 0.52, 1.5 / kRate);

  // An onset on the word itself: with the attack at 0.458 s, the 20 ms frame
  // from 0.44 s holds too little of it and the one from 0.45 s, the word's
  // start, is the first to reach the threshold.
  const auto early_attack = signal(1.0, [](double t) { return t < 0.458 ? 0.0 : 0.5; });
  const auto cs = candidates_for_word(early_attack, kRate, 0.45);
  EXPECT_EQ(find(cs, K::Onset), nullptr);
}

TEST(WordCandidates, NeverMoreThanFourNorTwoOfAKind) {
  const auto audio =
      signal(3.0, [](double t) { return (std::fmod(t, 0.37) < 0.2 ? 0.5 : 0.01) * std::sin(kTwoPi * 220.0 * t); });
  for (double t = 0.0; t < 3.2; t += 0.0137) {
    const auto cs = candidates_for_word(audio, kRate, t);
    ASSERT_GE(cs.size(), 1u);
    ASSERT_LE(cs.size(), 4u);
    EXPECT_EQ(cs[0].kind, K::Raw);
    EXPECT_DOUBLE_EQ(cs[0].time, t);
    std::set<K> seen;
    for (const auto& c : cs) EXPECT_TRUE(seen.insert(c.kind).second) << t;
    for (std::size_t i = 1; i < cs.size(); ++i) EXPECT_LT(cs[i - 1].kind, cs[i].kind) << t;
  }
}

TEST(WordSnippet, EdgesMoveToCleanCuts) {
  // A 100 Hz tone crosses zero every 220.5 samples: from 0.1 s before 1.0 s
  // to 0.2 s after it, the clip runs from the crossing at 0.9 s (sample
  // 39690) up to, not including, the one at 1.2 s (sample 52920).
  const auto audio = signal(2.0, [](double t) { return 0.5 * std::sin(kTwoPi * 100.0 * t); });
  const Clip clip = snippet_around(audio, kRate, 1.0, 0.1, 0.2);
  EXPECT_EQ(clip.sample_rate, kRate);
  ASSERT_EQ(clip.samples.size(), 52920u - 39690u);
  EXPECT_EQ(clip.samples.front(), audio[39690]);
  EXPECT_EQ(clip.samples.back(), audio[52919]);
  EXPECT_LT(std::fabs(clip.samples.front()), 1e-6f);
}

TEST(WordSnippet, EmptyAndShortenedClips) {
  const auto audio = signal(1.0, [](double t) { return 0.5 * std::sin(kTwoPi * 100.0 * t); });
  EXPECT_TRUE(snippet_around(audio, kRate, 0.5, 0.0, 0.0).samples.empty());
  EXPECT_TRUE(snippet_around({}, kRate, 0.5, 0.1, 0.1).samples.empty());
  EXPECT_TRUE(snippet_around(audio, kRate, 2.0, 0.1, 0.1).samples.empty()) << "wholly past the end";
  EXPECT_TRUE(snippet_around(audio, kRate, 0.5, -1.0, -1.0).samples.empty()) << "negative lengths count as 0";
  // Past the end the clip stops at the song's end (within the 5 ms search).
  const Clip tail = snippet_around(audio, kRate, 0.9, 0.1, 0.5);
  EXPECT_NEAR(static_cast<double>(tail.samples.size()), 0.2 * kRate, 0.006 * kRate);
  // A clip starting at 0 from a word at 0.05 s with a long lead.
  const Clip head = snippet_around(audio, kRate, 0.05, 1.0, 0.05);
  EXPECT_NEAR(static_cast<double>(head.samples.size()), 0.1 * kRate, 0.005 * kRate);
}

TEST(WordSnippet, AlwaysAtLeastOneSample) {
  // Constant sound: both edges go to the quietest sample, which is the
  // target itself; the clip still holds one sample.
  const std::vector<float> flat(kRate, 0.25f);
  const Clip clip = snippet_around(flat, kRate, 0.5, 0.0, 1.5 / kRate);
  ASSERT_EQ(clip.samples.size(), 1u);
  EXPECT_FLOAT_EQ(clip.samples[0], 0.25f);
}

}  // namespace
}  // namespace engine::word_labeler
