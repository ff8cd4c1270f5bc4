// Held notes keep their pitch while the beats keep their place: under a
// click on every sixteenth and under a full drum loop, a tuner's reading of
// every held note of the stretch is the source's, at the ratios that
// jams use.  A frame laid at the offset that keeps an onset on its time
// carries what is held along with it; where nearly every other frame is
// such a frame, the held notes play as if resampled (13.6 cents sharp at
// 1.0079, 17 at 1.03), though every beat is right.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/mixing/time_stretch.h"
#include "tests/support/attack_shifts.h"
#include "tests/support/held_notes.h"

namespace engine::time_stretch {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kBpm = 128.0;
constexpr double kSeconds = 12.0;
constexpr double kMaxCents = 5.0;

// The output without its first and last half second, where a tuner's
// window would take in the edges.
std::span<const float> held_part(const std::vector<float>& y) {
  return std::span<const float>(y).subspan(kRate / 2, y.size() - kRate);
}

// Every sixteenth's or every beat's time from `first` on, in seconds.
std::vector<double> times(double first, double step) {
  std::vector<double> t;
  for (double at = first; at < kSeconds; at += step) t.push_back(at);
  return t;
}

class HeldNotes : public ::testing::TestWithParam<double> {};

TEST_P(HeldNotes, TwoPartialsUnderSixteenthClicksKeepTheirPitchAndTheClicksTheirPlace) {
  const double ratio = GetParam();
  const double partials[] = {440.0, 1234.5};
  const std::vector<float> x = testsupport::partials_under_clicks(partials, kBpm, kRate, kSeconds);
  const auto y = time_stretch(x, kRate, ratio);
  ASSERT_TRUE(y.has_value()) << y.error();
  const std::vector<double> read = testsupport::peaks_hz(held_part(*y), kRate, partials);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_NEAR(testsupport::cents(read[i], partials[i]), 0.0, kMaxCents) << partials[i] << " Hz";
  }
  const auto shifts = testsupport::attack_shifts(x, *y, kRate, ratio, times(0.05, 60.0 / kBpm / 4.0));
  ASSERT_GT(shifts.size(), 80u);
  EXPECT_GE(testsupport::summarize_shifts(shifts).within_3ms, 0.9);
}

TEST_P(HeldNotes, ChordUnderAFullDrumLoopKeepsItsPitchAndTheDrumsTheirPlace) {
  const double ratio = GetParam();
  const double notes[] = {220.0, 261.63, 329.63};  // A minor
  const testsupport::Stereo song = testsupport::chord_under_drums(notes, kBpm, kRate, kSeconds);
  const auto y = time_stretch_stereo(song.left, song.right, kRate, ratio);
  ASSERT_TRUE(y.has_value()) << y.error();
  const auto mono_of = [](const std::vector<float>& l, const std::vector<float>& r) {
    std::vector<float> m(std::min(l.size(), r.size()));
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (l[i] + r[i]);
    return m;
  };
  const std::vector<float> mono = mono_of(y->left, y->right);
  const std::vector<double> read = testsupport::peaks_hz(held_part(mono), kRate, notes);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_NEAR(testsupport::cents(read[i], notes[i]), 0.0, kMaxCents) << notes[i] << " Hz";
  }
  const auto shifts =
      testsupport::attack_shifts(mono_of(song.left, song.right), mono, kRate, ratio, times(0.0, 60.0 / kBpm));
  ASSERT_GT(shifts.size(), 20u);
  EXPECT_GE(testsupport::summarize_shifts(shifts).within_3ms, 0.9);
}

// Notes that start on the beat and ring on into the next: what starts at
// the onset is struck, though it lasts long enough to count as held, so
// every note's attack keeps its place, while the pad held under them
// keeps its pitch.
TEST_P(HeldNotes, NotesStruckOnTheBeatKeepTheirAttacksInPlaceOverAHeldPad) {
  const double ratio = GetParam();
  const double pad[] = {110.0};
  const double notes[] = {523.25, 659.25, 587.33, 783.99};  // C5 E5 D5 G5
  const std::vector<float> x = testsupport::notes_struck_on_beats(pad[0], notes, kBpm, kRate, kSeconds);
  const auto y = time_stretch(x, kRate, ratio);
  ASSERT_TRUE(y.has_value()) << y.error();
  const std::vector<double> read = testsupport::peaks_hz(held_part(*y), kRate, pad);
  EXPECT_NEAR(testsupport::cents(read[0], pad[0]), 0.0, kMaxCents) << pad[0] << " Hz";
  const auto shifts = testsupport::attack_shifts(x, *y, kRate, ratio, times(0.25, 60.0 / kBpm));
  ASSERT_GT(shifts.size(), 20u);
  EXPECT_GE(testsupport::summarize_shifts(shifts).within_3ms, 0.9);
}

INSTANTIATE_TEST_SUITE_P(JamRatios, HeldNotes, ::testing::Values(0.93, 0.97, 0.9922, 1.0079, 1.03, 1.06));

}  // namespace
}  // namespace engine::time_stretch
