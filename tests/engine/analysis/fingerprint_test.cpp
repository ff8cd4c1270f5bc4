#include "engine/analysis/fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/analysis/decoder.h"
#include "platform/dirs.h"
#include "tests/support/songs.h"

namespace engine::fingerprint {
namespace {

constexpr std::uint32_t kRate = 44100;

std::uint64_t hash_of(std::uint64_t anchor_q, std::uint64_t target_q, std::uint64_t distance) {
  return (anchor_q << 20) | (target_q << 8) | distance;
}

// A sine exactly on FFT bin `bin` of the 4096-point transform.
void add_bin_sine(std::vector<float>& out, std::size_t from, std::size_t to, double bin) {
  for (std::size_t i = from; i < to; ++i) {
    out[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(i) / 4096.0));
  }
}

AudioFingerprint of(std::vector<std::uint64_t> hashes) { return {std::move(hashes), 1.0}; }

TEST(Fingerprint, TooShortForTwoFramesGivesNoHashesButADuration) {
  for (std::size_t n : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{6143}}) {
    const std::vector<float> samples(n, 0.25f);
    const AudioFingerprint fp = fingerprint(samples, kRate);
    EXPECT_TRUE(fp.hashes.empty()) << n;
    EXPECT_DOUBLE_EQ(fp.duration_secs, static_cast<double>(n) / kRate) << n;
    EXPECT_EQ(similarity(fp, fp), 0.0) << n;
    EXPECT_FALSE(is_same_track(fp, fp)) << n;
  }
}

TEST(Fingerprint, SilencePairsTheBandStartsOfThreeFrames) {
  // Every bin of a silent frame is 0, so each band's peak is its first bin:
  // 0, 341, 682, 1023, 1364, 1705, quantised to 0, 85, 170, 255, 341, 426.
  const std::vector<float> silence(8192, 0.0f);
  const AudioFingerprint fp = fingerprint(silence, kRate);
  const std::vector<std::uint64_t> q = {0, 85, 170, 255, 341, 426};
  std::vector<std::uint64_t> expected;
  for (int frame = 0; frame < 2; ++frame) {
    for (std::uint64_t anchor : q) {
      for (std::uint64_t d = 1; d + frame <= 2; ++d) {
        for (std::uint64_t target : q) expected.push_back(hash_of(anchor, target, d));
      }
    }
  }
  EXPECT_EQ(expected.size(), 108u);
  EXPECT_EQ(fp.hashes, expected);
}

TEST(Fingerprint, PacksAnchorTargetAndDistance) {
  // Frame 0 holds only bin 1000 and frame 2 only bin 1500; frame 1 holds
  // both halves.  The anchor at bin 1000 meets bin 1500 two frames later.
  std::vector<float> samples(8192, 0.0f);
  add_bin_sine(samples, 0, 4096, 1000.0);
  add_bin_sine(samples, 4096, 8192, 1500.0);
  const AudioFingerprint fp = fingerprint(samples, kRate);
  ASSERT_FALSE(fp.hashes.empty());
  EXPECT_EQ(hash_of(250, 375, 2), 0xFA17702u);
  // Frame 0's single peak anchors frame 1's peaks, then frame 2's one peak.
  const auto first_d2 = std::find_if(fp.hashes.begin(), fp.hashes.end(), [](auto h) { return (h & 0xFF) == 2; });
  ASSERT_NE(first_d2, fp.hashes.end());
  EXPECT_EQ(*first_d2, 0xFA17702u);
  for (auto it = fp.hashes.begin(); it != first_d2; ++it) EXPECT_EQ(*it >> 20, 250u);
  for (std::uint64_t h : fp.hashes) EXPECT_EQ(h >> 32, 0u);
}

TEST(Similarity, CountsSharedHashesOverTheShorterList) {
  struct Case {
    std::vector<std::uint64_t> a, b;
    double expected;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3}, {1, 2, 3}, 1.0},
      {{1, 2, 3}, {5, 1, 4, 2, 3}, 1.0},   // contained in a longer list
      {{7, 7, 7}, {7}, 1.0},               // duplicates count up to the smaller count
      {{7, 7, 8, 9}, {7, 8, 8, 10}, 0.5},  // min(2,1) + min(1,2) over 4
      {{1, 2, 3, 4}, {5, 6, 7, 8}, 0.0},
      {{}, {1, 2}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(similarity(of(c.a), of(c.b)), c.expected);
    EXPECT_DOUBLE_EQ(similarity(of(c.b), of(c.a)), c.expected);
  }
}

TEST(Similarity, SameTrackFromSevenTenthsInclusive) {
  const std::vector<std::uint64_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_TRUE(is_same_track(of(ten), of({1, 2, 3, 4, 5, 6, 7, 20, 21, 22})));
  EXPECT_FALSE(is_same_track(of(ten), of({1, 2, 3, 4, 5, 6, 20, 21, 22, 23})));
}

TEST(HashMultiset, CountsEachDistinctHash) {
  const std::vector<std::uint64_t> hashes = {4, 9, 4, 4, 1};
  const auto counts = hash_multiset(hashes);
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts.at(4), 3u);
  EXPECT_EQ(counts.at(9), 1u);
  EXPECT_EQ(counts.at(1), 1u);
}

// Recordings of one generated song and of another.  The generator's hats
// are white noise up to the Nyquist frequency, far brighter than a mixed
// record; a two-pole low-pass at 5 kHz gives the songs the high-frequency
// roll-off of real recordings, so the encoder's own low-pass (about 16 kHz at
// 128 kbit/s) does not strip peaks that music would not have had.
class SameTrack : public ::testing::Test {
 protected:
  static testsupport::SongSpec song_spec() {
    testsupport::SongSpec spec;
    spec.bpm = 124.0;
    spec.seconds = 30.0;
    spec.tonic = 2;
    spec.seed = 7;
    return spec;
  }
  static testsupport::Stereo recording(const testsupport::SongSpec& spec) {
    testsupport::Stereo s = testsupport::make_song(spec);
    const double a = std::exp(-2.0 * std::numbers::pi * 5000.0 / s.sample_rate);
    for (auto* channel : {&s.left, &s.right}) {
      double y1 = 0.0, y2 = 0.0;
      for (float& x : *channel) {
        y1 = (1.0 - a) * x + a * y1;
        y2 = (1.0 - a) * y1 + a * y2;
        x = static_cast<float>(y2);
      }
    }
    return s;
  }
  static std::vector<float> mono_of(const testsupport::Stereo& s) { return testsupport::to_audio(s).mono; }
};

TEST_F(SameTrack, SurvivesEncodingLevelAndTrimming) {
  const testsupport::Stereo song = recording(song_spec());
  const std::vector<float> mono = mono_of(song);
  const AudioFingerprint original = fingerprint(mono, kRate);
  EXPECT_DOUBLE_EQ(similarity(original, original), 1.0);

  platform::ScopedTempDir dir;
  const auto wav = dir.path() / "song.wav";
  const auto mp3 = dir.path() / "song.mp3";
  testsupport::write_float_wav(wav, song);
  ASSERT_TRUE(testsupport::ffmpeg_encode(wav, mp3, {"-codec:a", "libmp3lame", "-b:a", "128k"}));
  const auto decoded = decoder::decode_file(mp3);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  const AudioFingerprint encoded = fingerprint(decoded->mono, decoded->sample_rate);
  EXPECT_GE(similarity(original, encoded), kSameTrackSimilarity);
  EXPECT_TRUE(is_same_track(original, encoded));

  std::vector<float> quieter = mono;
  const float minus_6_db = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
  for (float& x : quieter) x *= minus_6_db;
  EXPECT_TRUE(is_same_track(original, fingerprint(quieter, kRate)));

  const auto cut = static_cast<std::size_t>(1.3 * kRate);
  const std::vector<float> trimmed(mono.begin() + cut, mono.end());
  EXPECT_TRUE(is_same_track(original, fingerprint(trimmed, kRate)));
  EXPECT_TRUE(is_same_track(fingerprint(trimmed, kRate), original));
}

TEST_F(SameTrack, TellsDifferentSongsApart) {
  testsupport::SongSpec other = song_spec();
  other.bpm = 97.0;
  other.tonic = 9;
  other.minor = true;
  other.seed = 31;
  const AudioFingerprint a = fingerprint(mono_of(recording(song_spec())), kRate);
  const AudioFingerprint b = fingerprint(mono_of(recording(other)), kRate);
  EXPECT_LT(similarity(a, b), kSameTrackSimilarity);
  EXPECT_FALSE(is_same_track(a, b));
}

}  // namespace
}  // namespace engine::fingerprint
