// The harmonic–percussive split under the time stretch: the two parts sum
// to the input, what is held goes to the harmonic part and what strikes to
// the percussive one, and the split of a range is the whole split's there.
#include "engine/mixing/stretch_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/support/alignment.h"
#include "tests/support/songs.h"

namespace engine::time_stretch {
namespace {

constexpr std::uint32_t kRate = 22050;

double energy(std::span<const float> x) {
  double e = 0.0;
  for (const float v : x) e += static_cast<double>(v) * v;
  return e;
}

SplitParts split(std::span<const float> left, std::span<const float> right, std::size_t from, std::size_t to) {
  const std::span<const float> channels[] = {left, right};
  return split_harmonic_percussive(channels, kRate, from, to);
}

TEST(StretchSplit, PartsSumToTheInput) {
  testsupport::SongSpec spec;
  spec.sample_rate = kRate;
  spec.seconds = 8;
  const auto song = testsupport::make_song(spec);
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, song.frames()}, {3 * kRate, 5 * kRate}}) {
    const SplitParts parts = split(song.left, song.right, from, to);
    ASSERT_EQ(parts.from, from);
    for (std::size_t c = 0; c < 2; ++c) {
      const auto& x = c == 0 ? song.left : song.right;
      ASSERT_EQ(parts.harmonic[c].size(), to - from);
      ASSERT_EQ(parts.percussive[c].size(), to - from);
      float worst = 0.0f;
      for (std::size_t i = 0; i < to - from; ++i) {
        worst = std::max(worst, std::abs(parts.harmonic[c][i] + parts.percussive[c][i] - x[from + i]));
      }
      EXPECT_LT(worst, 1e-5f) << from;
    }
  }
}

TEST(StretchSplit, HeldToneIsHarmonicAndClicksArePercussive) {
  const auto tone = testsupport::sine(330, 4.0, kRate);
  const SplitParts held = split(tone, tone, 0, tone.size());
  const auto middle = [](const std::vector<float>& x) { return std::span<const float>(x).subspan(kRate, 2 * kRate); };
  EXPECT_GT(energy(middle(held.harmonic[0])), 0.99 * energy(middle(tone)));

  const auto clicks = testsupport::click_track(124, kRate, 4.0, 0.2);
  const SplitParts struck = split(clicks, clicks, 0, clicks.size());
  EXPECT_GT(energy(struck.percussive[0]), 0.95 * energy(clicks));
}

// The power of the component at hz in samples [from, from + n) of x: what a
// tuner tuned there reads, apart from the other tone.
double tone_power(std::span<const float> x, std::size_t from, std::size_t n, double hz) {
  std::complex<double> sum;
  for (std::size_t i = from; i < from + n; ++i) {
    sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
  }
  return std::norm(sum);
}

TEST(StretchSplit, ANoteStruckAtAnOnsetStartsPercussiveAndRingsOnHarmonic) {
  // A 220 Hz tone held throughout; a 660 Hz note that starts at 1 s out of
  // silence and rings on to the end.
  constexpr double kHeldHz = 220.0, kNoteHz = 660.0;
  const std::size_t start = kRate;
  std::vector<float> x = testsupport::sine(kHeldHz, 3.0, kRate, 0.2f);
  const auto note = testsupport::sine(kNoteHz, 2.0, kRate, 0.2f);
  for (std::size_t i = 0; i < note.size(); ++i) x[start + i] += note[i];
  const std::span<const float> channels[] = {x, x};
  const std::size_t onsets[] = {start};
  const SplitParts struck = split_harmonic_percussive(channels, kRate, 0, x.size(), onsets);
  const SplitParts unmarked = split_harmonic_percussive(channels, kRate, 0, x.size());

  const std::size_t attack = kRate / 25;  // the note's first 40 ms
  const double note_at_attack = tone_power(x, start, attack, kNoteHz);
  const double held_at_attack = tone_power(x, start, attack, kHeldHz);
  const auto share = [&](const std::vector<float>& part, std::size_t from, std::size_t n, double hz, double of) {
    return tone_power(part, from, n, hz) / of;
  };
  EXPECT_GT(share(struck.percussive[0], start, attack, kNoteHz, note_at_attack), 0.8);
  EXPECT_LT(share(struck.percussive[0], start, attack, kHeldHz, held_at_attack), 0.05);
  EXPECT_LT(share(unmarked.percussive[0], start, attack, kNoteHz, note_at_attack), 0.2);
  // Half a second on, the note is held.
  const std::size_t later = start + kRate / 2, span = kRate / 4;
  EXPECT_GT(share(struck.harmonic[0], later, span, kNoteHz, tone_power(x, later, span, kNoteHz)), 0.95);
}

TEST(StretchSplit, ARangeIsTheWholeSplitThere) {
  testsupport::SongSpec spec;
  spec.sample_rate = kRate;
  spec.seconds = 10;
  const auto song = testsupport::make_song(spec);
  const SplitParts whole = split(song.left, song.right, 0, song.frames());
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, kRate},
                                 {4 * kRate + 17, 6 * kRate},
                                 {song.frames() - 1000, song.frames() + 500}}) {
    const SplitParts part = split(song.left, song.right, from, to);
    const std::size_t n = std::min(to, song.frames()) - from;
    ASSERT_EQ(part.harmonic[0].size(), n);
    for (std::size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(
          testsupport::max_difference(part.harmonic[c], std::span<const float>(whole.harmonic[c]).subspan(from, n)),
          0.0f)
          << from;
    }
  }
}

}  // namespace
}  // namespace engine::time_stretch
