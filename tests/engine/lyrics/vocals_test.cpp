#include "engine/lyrics/vocals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/songs.h"
#include "tests/support/speech.h"

namespace engine::vocals {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<float> signal(double seconds, const std::function<double(double)>& f, std::uint32_t rate = kRate) {
  return testsupport::sampled(seconds, rate, f);
}

// A sung-band tone (1 kHz) in the 250 ms frames marked true, silence elsewhere.
std::vector<float> voiced_frames(const std::vector<bool>& frames) {
  return signal(0.25 * static_cast<double>(frames.size()), [&](double t) {
    const auto k = static_cast<std::size_t>(t / 0.25);
    return k < frames.size() && frames[k] ? 0.5 * std::sin(kTwoPi * 1000.0 * t) : 0.0;
  });
}

TEST(VocalSegments, NothingToFindGivesNoSpans) {
  EXPECT_TRUE(detect_vocal_segments({}, kRate).empty());
  const std::vector<float> tone = voiced_frames({true, true});
  EXPECT_TRUE(detect_vocal_segments(tone, 0).empty());
  EXPECT_TRUE(detect_vocal_segments(std::vector<float>(tone.begin(), tone.begin() + 3999), kRate).empty());
  EXPECT_TRUE(detect_vocal_segments(std::vector<float>(kRate * 3, 0.0f), kRate).empty());
  EXPECT_TRUE(detect_vocal_segments(tone, 3).empty());  // a frame of 0 samples
}

TEST(VocalSegments, OneQuietFrameIsBridgedTwoAreNot) {
  const auto one_gap = detect_vocal_segments(voiced_frames({true, true, false, true}), kRate);
  ASSERT_EQ(one_gap.size(), 1u);
  EXPECT_DOUBLE_EQ(one_gap[0].start, 0.0);
  EXPECT_DOUBLE_EQ(one_gap[0].end, 1.0);

  const auto two_gaps = detect_vocal_segments(voiced_frames({true, true, false, false, true}), kRate);
  ASSERT_EQ(two_gaps.size(), 2u);
  EXPECT_DOUBLE_EQ(two_gaps[0].start, 0.0);
  EXPECT_DOUBLE_EQ(two_gaps[0].end, 0.5);
  EXPECT_DOUBLE_EQ(two_gaps[1].start, 1.0);
  EXPECT_DOUBLE_EQ(two_gaps[1].end, 1.25);
}

TEST(VocalSegments, ShareIsTheSungBandOverAllEnergyRelativeToTheBest) {
  // Frame 0: all energy in the band.  Frame 3: equal power at 1 kHz and at
  // 100 Hz, half in the band.  Frame 6: 100 Hz and 6 kHz, none in the band.
  // Two quiet frames between them keep the spans apart.  A tail shorter than
  // a frame (at 44.1 kHz) is ignored.
  const std::uint32_t rate = 44100;
  const auto audio = signal(
      1.8,
      [](double t) {
        const auto k = static_cast<int>(t / 0.25);
        const double in_band = std::sin(kTwoPi * 1000.0 * t);
        const double low = std::sin(kTwoPi * 100.0 * t);
        const double high = std::sin(kTwoPi * 6000.0 * t);
        if (k == 0) return 0.5 * in_band;
        if (k == 3) return 0.25 * (in_band + low);
        if (k == 6) return 0.25 * (low + high);
        if (k == 7) return 0.5 * in_band;  // the 50 ms tail
        return 0.0;
      },
      rate);
  const auto spans = detect_vocal_segments(audio, rate);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_DOUBLE_EQ(spans[0].start, 0.0);
  EXPECT_DOUBLE_EQ(spans[0].end, 0.25);
  EXPECT_DOUBLE_EQ(spans[0].energy, 1.0);
  EXPECT_DOUBLE_EQ(spans[1].start, 0.75);
  EXPECT_DOUBLE_EQ(spans[1].end, 1.0);
  EXPECT_NEAR(spans[1].energy, 0.5, 0.02);
}

// Spans found in audio, as (start, end) pairs.
std::vector<std::pair<double, double>> spans_of(const std::vector<float>& audio, std::uint32_t rate) {
  std::vector<std::pair<double, double>> out;
  for (const VocalSpan& s : detect_vocal_segments(audio, rate)) out.emplace_back(s.start, s.end);
  return out;
}

// Speech from 10.0 to 13.5 s and from 40.0 to 43.45 s of a 48 s recording,
// at the given RMS, over white noise of another.
std::vector<float> two_phrases_over(double bed_rms, double speech_rms, std::uint32_t rate) {
  std::vector<float> audio(static_cast<std::size_t>(48.0 * rate), 0.0f);
  std::mt19937 rng(7);
  testsupport::add_noise(audio, bed_rms, rng);
  testsupport::add_speech(audio, rate, 10.0, 13.5, speech_rms, 1);
  testsupport::add_speech(audio, rate, 40.0, 43.45, speech_rms, 2);
  return audio;
}

TEST(VocalSegments, SpansFollowTheSpeechNotTheBedUnderIt) {
  const std::uint32_t rate = 22050;
  // The beds have as high a band share as the voice.  16-bit dither lies
  // under the absolute floor; a hiss at -40 dBFS is over it, but 26 dB
  // under the voice.
  const struct {
    double bed;
    double speech;
  } cases[] = {{1.8e-5, 0.1}, {0.01, 0.2}};
  for (const auto& c : cases) {
    const auto spans = spans_of(two_phrases_over(c.bed, c.speech, rate), rate);
    ASSERT_EQ(spans.size(), 2u) << "bed RMS " << c.bed;
    EXPECT_NEAR(spans[0].first, 10.0, 0.5) << c.bed;
    EXPECT_NEAR(spans[0].second, 13.5, 0.5) << c.bed;
    EXPECT_NEAR(spans[1].first, 40.0, 0.5) << c.bed;
    EXPECT_NEAR(spans[1].second, 43.45, 0.5) << c.bed;
  }
}

TEST(VocalSegments, AVoicelessExcerptHasNoSpans) {
  const std::uint32_t rate = 22050;
  std::mt19937 rng(3);
  std::vector<float> noise(8 * rate, 0.0f);
  testsupport::add_noise(noise, 1e-3, rng);  // -60 dBFS
  testsupport::SongSpec spec;
  spec.seconds = 8.0;
  spec.sample_rate = rate;
  spec.drums = false;
  spec.chords = false;
  const engine::AudioData bass_line = testsupport::to_audio(testsupport::make_song(spec));
  EXPECT_EQ(spans_of(noise, rate), (std::vector<std::pair<double, double>>{})) << "noise at -60 dBFS";
  EXPECT_EQ(spans_of(bass_line.mono, rate), (std::vector<std::pair<double, double>>{})) << "a bass line";
}

TEST(AcousticOnset, AttackAfterAQuietStretchIsFound) {
  // A word at 1.0 s; quiet from 0.9 s, a clear attack at 1.12 s.  Frames of
  // 20 ms start every 10 ms from 0.95 s; the first that holds the attack's
  // first 10 ms starts at 1.11 s and reaches 35 % of the loudest frame.
  const auto audio = signal(2.0, [](double t) {
    const double tone = std::sin(kTwoPi * 440.0 * t);
    if (t < 0.9) return 0.3 * tone;
    if (t < 1.12) return 0.001 * tone;
    return 0.5 * tone;
  });
  const auto onset = snap_to_acoustic_onset(audio, kRate, 1.0);
  ASSERT_TRUE(onset.has_value());
  EXPECT_NEAR(*onset, 1.11, 1.0 / kRate);
}

TEST(AcousticOnset, NothingToSnapTo) {
  const auto steady = signal(2.0, [](double t) { return 0.5 * std::sin(kTwoPi * 440.0 * t); });
  EXPECT_FALSE(snap_to_acoustic_onset(steady, kRate, 1.0).has_value()) << "no frame reaches 2.5 × the quietest";
  const std::vector<float> silence(kRate * 2, 0.0f);
  EXPECT_FALSE(snap_to_acoustic_onset(silence, kRate, 1.0).has_value());
  const auto faint = signal(2.0, [](double t) { return t < 1.1 ? 0.0 : 5e-5 * std::sin(kTwoPi * 440.0 * t); });
  EXPECT_FALSE(snap_to_acoustic_onset(faint, kRate, 1.0).has_value()) << "below an RMS of 1e-4 is silence";
  EXPECT_FALSE(snap_to_acoustic_onset({}, kRate, 1.0).has_value());
  EXPECT_FALSE(snap_to_acoustic_onset(steady, 99, 1.0).has_value()) << "a 10 ms hop of 0 samples";
  // Near the end the window holds fewer than four frames (0.04 s left).
  const auto attack_at_end = signal(1.0, [](double t) { return t < 0.98 ? 0.0 : 0.5; });
  EXPECT_FALSE(snap_to_acoustic_onset(attack_at_end, kRate, 1.01).has_value());
  EXPECT_FALSE(snap_to_acoustic_onset(attack_at_end, kRate, 5.0).has_value());
}

TEST(AcousticOnset, TheLastThreeFramesAreNeverTheQuietest) {
  // Steady sound with a 20 ms hole that only the window's last three frames
  // (0.46, 0.47 and 0.48 s for a word at 0.05 s) see: the quietest frame is
  // looked for before them, so the sound resuming after the hole is no onset.
  const auto audio =
      signal(1.0, [](double t) { return t >= 0.46 && t < 0.48 ? 0.0 : 0.5 * std::sin(kTwoPi * 440.0 * t); });
  EXPECT_FALSE(snap_to_acoustic_onset(audio, kRate, 0.05).has_value());
}

TEST(AcousticOnset, WindowStartsAtZeroForEarlyWords) {
  const auto audio = signal(1.0, [](double t) { return t < 0.2 ? 0.0 : 0.5 * std::sin(kTwoPi * 440.0 * t); });
  const auto onset = snap_to_acoustic_onset(audio, kRate, 0.01);
  ASSERT_TRUE(onset.has_value());
  EXPECT_NEAR(*onset, 0.19, 1.0 / kRate);
}

}  // namespace
}  // namespace engine::vocals
