#include "engine/analysis/bpm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/analysis/decoder.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "platform/spectral.h"
#include "tests/support/songs.h"

namespace {

using engine::bpm::detect_bpm;
using engine::bpm::onset_envelope;

constexpr double kTolerance = 0.02;  // BPM

void expect_in_unit_range(double confidence) {
  EXPECT_GE(confidence, 0.0);
  EXPECT_LE(confidence, 1.0);
}

std::vector<float> noise(std::size_t n, std::uint32_t seed, float amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> out(n);
  for (auto& v : out) v = d(rng);
  return out;
}

// ---- Onset envelope ----

TEST(OnsetEnvelope, OneValuePerWholeFrameEveryHop) {
  struct Case {
    std::size_t samples;
    std::size_t frames;
  };
  const Case cases[] = {{0, 0}, {2047, 0}, {2048, 1}, {2559, 1}, {2560, 2}, {3000, 2}, {44100, 83}};
  for (const auto& c : cases) {
    EXPECT_EQ(onset_envelope(noise(c.samples, 3, 0.5f)).size(), c.frames) << c.samples << " samples";
  }
}

// The beat grid reuses this envelope, so it must be the spectral flux of
// hypot magnitudes exactly: the first frame sums its magnitudes, later frames
// sum only the increases.
TEST(OnsetEnvelope, IsTheSpectralFluxOfHannFrames) {
  std::vector<float> signal = noise(20000, 5, 0.3f);
  const std::vector<float> tone = testsupport::sine(440.0, 20000.0 / 44100.0, 44100, 0.4f);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = signal[i] * (i > 9000 ? 1.0f : 0.1f) + tone[i];

  platform::SpectralFrame frame(2048);
  std::vector<float> previous(frame.bins(), 0.0f);
  std::vector<float> magnitudes(frame.bins());
  std::vector<float> expected;
  for (std::size_t start = 0; start + 2048 <= signal.size(); start += 512) {
    frame.magnitudes(std::span<const float>(signal).subspan(start, 2048), magnitudes);
    double flux = 0.0;
    for (std::size_t k = 0; k < magnitudes.size(); ++k) {
      flux += std::max(magnitudes[k] - previous[k], 0.0f);
      previous[k] = magnitudes[k];
    }
    expected.push_back(static_cast<float>(flux));
  }

  const std::vector<float> envelope = onset_envelope(signal);
  ASSERT_EQ(envelope.size(), expected.size());
  for (std::size_t i = 0; i < envelope.size(); ++i) EXPECT_FLOAT_EQ(envelope[i], expected[i]) << "frame " << i;
}

// ---- Defaults ----

TEST(DetectBpm, TooShortOrFlatInputGivesTheDefault) {
  struct Case {
    const char* name;
    std::vector<float> mono;
  };
  const Case cases[] = {
      {"empty", {}},
      {"100 samples of noise", noise(100, 1, 0.5f)},
      {"3000 samples of noise", noise(3000, 2, 0.5f)},
      {"three frames of noise", noise(2048 + 2 * 512, 3, 0.5f)},
      {"3000 samples of silence", std::vector<float>(3000, 0.0f)},
      {"ten seconds of silence", std::vector<float>(441000, 0.0f)},
  };
  for (const auto& c : cases) {
    const auto e = detect_bpm(c.mono, 44100);
    EXPECT_EQ(e.bpm, 120.0) << c.name;
    EXPECT_EQ(e.confidence, 0.0) << c.name;
  }
  // At 100 Hz every tempo of the range lies within one envelope frame: no
  // lag to measure, however clear the beat.
  const auto e = detect_bpm(testsupport::click_track(120.0, 44100, 10.0), 100);
  EXPECT_EQ(e.bpm, 120.0);
  EXPECT_EQ(e.confidence, 0.0);
}

TEST(DetectBpm, NonFiniteSamplesGiveTheDefault) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    std::vector<float> clicks = testsupport::click_track(128.0, 44100, 20.0);
    clicks[300000] = bad;
    const auto e = detect_bpm(clicks, 44100);
    EXPECT_EQ(e.bpm, 120.0) << bad;
    EXPECT_EQ(e.confidence, 0.0) << bad;
  }
}

// ---- Precision ----

TEST(DetectBpm, ClickTrackReadsItsTempoNotTheNearestWholeLag) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    const auto e = detect_bpm(testsupport::click_track(120.0, rate, 30.0, 0.37), rate);
    EXPECT_NEAR(e.bpm, 120.0, kTolerance) << rate << " Hz";
    EXPECT_GT(e.confidence, 0.8) << rate << " Hz";
    expect_in_unit_range(e.confidence);
  }
}

struct SongCase {
  double bpm;
  std::uint32_t rate;
  double seconds;
  double first_beat;
  double reads;  // the tempo the octave rules settle on
};

std::ostream& operator<<(std::ostream& os, const SongCase& c) {
  return os << c.bpm << " BPM at " << c.rate << " Hz, " << c.seconds << " s, first beat " << c.first_beat;
}

class SteadySong : public ::testing::TestWithParam<SongCase> {};

TEST_P(SteadySong, TempoWithinTwoHundredthsOfABeatPerMinute) {
  const SongCase c = GetParam();
  testsupport::SongSpec spec;
  spec.bpm = c.bpm;
  spec.sample_rate = c.rate;
  spec.seconds = c.seconds;
  spec.first_beat = c.first_beat;
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_song(spec));
  const auto e = detect_bpm(audio.mono, audio.sample_rate);
  EXPECT_NEAR(e.bpm, c.reads, kTolerance);
  expect_in_unit_range(e.confidence);
  EXPECT_GT(e.confidence, 0.3);
}

// make_song has the kick on every beat: that is the beat a DJ counts, also
// at 174 and 180 BPM, where the kick–snare pattern repeating every two beats
// used to halve the reading.  70 BPM is doubled by the dance-range rule.
INSTANTIATE_TEST_SUITE_P(
    Tempos, SteadySong,
    ::testing::Values(SongCase{70.0, 44100, 30.0, 0.81, 140.0}, SongCase{93.7, 48000, 35.0, 0.29, 93.7},
                      SongCase{120.0, 44100, 30.0, 0.05, 120.0}, SongCase{127.3, 48000, 40.0, 1.71, 127.3},
                      SongCase{128.0, 44100, 60.0, 0.42, 128.0}, SongCase{140.0, 48000, 30.0, 0.66, 140.0},
                      SongCase{174.0, 44100, 30.0, 0.93, 174.0}, SongCase{180.0, 48000, 30.0, 0.12, 180.0}));

// The confidence is the autocorrelation of the envelope centred on its mean,
// read at the tempo's lag between the two whole lags around it, with the
// mean summed and divided in f32 as stored results were computed.  A large
// steady flux makes the f32 sum round on every step, so a mean taken in f64
// instead shifts every centred value and with it the confidence.
TEST(DetectBpm, ConfidenceCentresOnTheMeanTakenInSinglePrecision) {
  constexpr std::uint32_t kRate = 44100;
  constexpr std::size_t kPeriod = 40;  // frames: 129.2 BPM
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(0.0f, 3000.0f);
  std::vector<float> envelope(6000);
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    envelope[i] = 1.0e6f + jitter(rng) + (i % kPeriod == 0 ? 5.0e4f : 0.0f);
  }

  float sum = 0.0f;
  for (float v : envelope) sum += v;
  const float mean = sum / static_cast<float>(envelope.size());
  std::vector<float> centred;
  double energy = 0.0;
  for (float v : envelope) {
    centred.push_back(v - mean);
    energy += static_cast<double>(centred.back()) * centred.back();
  }
  const auto e = engine::bpm::tempo_from_bands({envelope, envelope, envelope, envelope}, kRate);
  ASSERT_NEAR(e.bpm, kRate / 512.0 * 60.0 / kPeriod, kTolerance);
  const double lag = kRate / 512.0 * 60.0 / e.bpm;
  const auto whole = static_cast<std::size_t>(lag);
  const auto product = [&](std::size_t m) {
    double p = 0.0;
    for (std::size_t i = 0; i + m < centred.size(); ++i) p += static_cast<double>(centred[i]) * centred[i + m];
    return p / energy;
  };
  const double frac = lag - static_cast<double>(whole);
  const double expected = (1.0 - frac) * product(whole) + frac * product(whole + 1);
  EXPECT_NEAR(e.confidence, std::clamp(expected, 0.0, 1.0), 1e-12);
}

// ---- Decoded files and the probe ----

// A lossy file smears the attacks the envelope sees; the tempo must hold.
class EncodedSong : public ::testing::Test {
 protected:
  static constexpr double kBpm = 132.6;

  static void SetUpTestSuite() {
    dir_ = std::make_unique<platform::ScopedTempDir>("corvane-bpm-test-");
    testsupport::SongSpec spec;
    spec.bpm = kBpm;
    spec.seconds = 30.0;
    spec.first_beat = 0.57;
    spec.drumless_intro = 4.0;
    testsupport::write_float_wav(dir_->path() / "song.wav", testsupport::make_song(spec));
    encoded_ = testsupport::ffmpeg_encode(dir_->path() / "song.wav", mp3(), {"-c:a", "libmp3lame", "-b:a", "128k"});
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override { ASSERT_TRUE(encoded_); }

  static std::filesystem::path mp3() { return dir_->path() / "song.mp3"; }

  static inline std::unique_ptr<platform::ScopedTempDir> dir_;
  static inline bool encoded_ = false;
};

TEST_F(EncodedSong, Mp3KeepsItsTempo) {
  const auto audio = engine::decoder::decode_file(mp3());
  ASSERT_TRUE(audio.has_value()) << audio.error().text();
  const auto e = detect_bpm(audio->mono, audio->sample_rate);
  EXPECT_NEAR(e.bpm, kBpm, kTolerance);
  expect_in_unit_range(e.confidence);
}

std::filesystem::path probe_program() {
  const char* build = std::getenv("CORVANE_BUILD_DIR");
  return build == nullptr ? std::filesystem::path() : std::filesystem::path(build) / "tools" / "corvane-probe";
}

TEST_F(EncodedSong, ProbePrintsTempoAndStreamShape) {
  const auto program = probe_program();
  if (program.empty() || !std::filesystem::exists(program)) GTEST_SKIP() << "corvane-probe is not built";
  const auto run = platform::run_process({program.string(), "tempo", mp3().string()});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->success()) << run->stderr_text;

  const auto out = nlohmann::ordered_json::parse(run->stdout_text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : out.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bpm", "bpm_confidence", "sample_rate", "channels", "frames"}));
  EXPECT_NEAR(out["bpm"].get<double>(), kBpm, kTolerance);
  expect_in_unit_range(out["bpm_confidence"].get<double>());
  EXPECT_EQ(out["sample_rate"], 44100);
  EXPECT_EQ(out["channels"], 2);
  EXPECT_NEAR(out["frames"].get<double>(), 30.0 * 44100, 44100 * 0.1);
}

TEST(Probe, ReportsADecodeFailureOnStandardError) {
  const auto program = probe_program();
  if (program.empty() || !std::filesystem::exists(program)) GTEST_SKIP() << "corvane-probe is not built";
  const platform::ScopedTempDir dir("corvane-bpm-test-");
  const auto missing = dir.path() / "missing.mp3";
  const auto run = platform::run_process({program.string(), "tempo", missing.string()});
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_status, 1);
  EXPECT_EQ(run->stdout_text, "");
  EXPECT_EQ(run->stderr_text.rfind("failed to open file: ", 0), 0u) << run->stderr_text;
}

// ---- Octave check ----

struct OctaveCase {
  double bpm;
  double offbeat;  // gain of a click halfway between beats
  double reads;
};

std::ostream& operator<<(std::ostream& os, const OctaveCase& c) {
  return os << c.bpm << " BPM clicks, offbeats at " << c.offbeat;
}

class OctaveRule : public ::testing::TestWithParam<OctaveCase> {};

TEST_P(OctaveRule, ChoosesAmongTempoDoubleAndHalf) {
  const OctaveCase c = GetParam();
  constexpr std::uint32_t kRate = 44100;
  std::vector<float> mono = testsupport::click_track(c.bpm, kRate, 40.0, 0.2);
  const std::vector<float> off = testsupport::click_track(c.bpm, kRate, 40.0, 0.2 + 30.0 / c.bpm);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] += static_cast<float>(c.offbeat) * off[i];
  const auto e = detect_bpm(mono, kRate);
  EXPECT_NEAR(e.bpm, c.reads, kTolerance);
  expect_in_unit_range(e.confidence);
}

INSTANTIATE_TEST_SUITE_P(Rules, OctaveRule,
                         ::testing::Values(
                             // A slow tempo is doubled when the double, with the dance-range
                             // bonus, beats the slow tempo's penalised strength: clear offbeats
                             // double it, weak or absent ones do not.
                             OctaveCase{66.0, 0.45, 132.0}, OctaveCase{66.0, 0.0, 66.0}, OctaveCase{70.0, 0.15, 70.0},
                             // Lags of two beats often win the search; their doubles win back.
                             OctaveCase{150.0, 0.0, 150.0}, OctaveCase{120.0, 0.0, 120.0},
                             // 100 with strong offbeats stays 100: 200 earns no bonus.  A click on
                             // every beat is the beat, at 172 and 176 too; they used to read at
                             // their halves, measured at whole lags.
                             OctaveCase{100.0, 0.7, 100.0}, OctaveCase{172.0, 0.0, 172.0},
                             OctaveCase{176.0, 0.0, 176.0}));

}  // namespace
