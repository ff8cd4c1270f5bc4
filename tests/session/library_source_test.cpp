// The render's library source: cuts of real files in real time, its error
// texts, and prefetched cuts that give the same answers from one decode
// per song.
#include "session/library_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/dirs.h"
#include "platform/wav.h"

namespace session {
namespace {

namespace fs = std::filesystem;

// A mono ramp: sample i is i ÷ 100000, at 8000 Hz for 2 s.
std::vector<float> ramp() {
  std::vector<float> s(16000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i) / 100000.0f;
  return s;
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto mono = ramp();
    ASSERT_TRUE(platform::write_wav(song_, 1, 8000, std::span<const float>(mono)));
    std::vector<float> stereo;
    for (std::size_t i = 0; i < 4800; ++i) {
      stereo.push_back(0.25f);
      stereo.push_back(-0.5f);
    }
    ASSERT_TRUE(platform::write_wav(other_, 2, 48000, std::span<const float>(stereo)));
  }

  platform::ScopedTempDir dir_;
  fs::path song_ = dir_.path() / "mono.wav";
  fs::path other_ = dir_.path() / "stereo.wav";
  LibrarySource source_{{{1, song_.string()}, {2, other_.string()}, {3, (dir_.path() / "gone.wav").string()}}};
};

TEST_F(Library, CutsAreTwoChannelsAtTheFilesRateInRealTime) {
  const auto clip = source_.decode(1, 0.5, 0.75);
  ASSERT_TRUE(clip) << clip.error().text();
  EXPECT_EQ(clip->sample_rate, 8000u);
  EXPECT_EQ(clip->channels, 2);
  ASSERT_EQ(clip->samples.size(), 2u * 2000);
  EXPECT_EQ(clip->samples[0], 4000.0f / 100000.0f);
  EXPECT_EQ(clip->samples[1999], 5999.0f / 100000.0f);
  EXPECT_EQ(clip->samples[2000], clip->samples[0]);  // a mono file plays on both

  // The end is cut at the song's end; the stereo file keeps its sides.
  EXPECT_EQ(source_.decode(1, 1.9, 99.0)->samples.size(), 2u * 800);
  const auto stereo = source_.decode(2, 0.0, 0.01);
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->sample_rate, 48000u);
  EXPECT_EQ(stereo->samples.front(), 0.25f);
  EXPECT_EQ(stereo->samples.back(), -0.5f);
}

TEST_F(Library, Errors) {
  EXPECT_EQ(source_.decode(9, 0.0, 1.0).error().text(), "library lookup failed: song_id 9 not in library");
  EXPECT_EQ(source_.decode(3, 0.0, 1.0).error().text(),
            "audio decode error: failed to open file: No such file or directory");
  EXPECT_EQ(source_.decode(1, 2.0, 3.0).error().text(), "invalid session: empty source range");
  EXPECT_EQ(source_.decode(1, 1.0, 0.5).error().text(), "invalid session: empty source range");
  EXPECT_EQ(source_.decode(1, 1.0, 1.0).error().kind(), SessionErrorKind::InvalidSession);
}

TEST_F(Library, PrefetchedCutsAnswerAsDecodingWouldOncePerRequest) {
  const std::vector<SourceRange> cuts = {{1, 0.5, 0.75}, {2, 0.0, 0.01}, {9, 0.0, 1.0},
                                         {1, 0.5, 0.75}, {1, 3.0, 4.0},  {3, 0.0, 1.0}};
  LibrarySource fresh(source_.paths());
  std::vector<std::expected<DecodedClip, SessionError>> expected;
  for (const auto& c : cuts) expected.push_back(fresh.decode(c.song_id, c.start_secs, c.end_secs));

  source_.prefetch(cuts);
  // The files are gone now: what comes back was kept.
  fs::remove(song_);
  fs::remove(other_);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const auto got = source_.decode(cuts[i].song_id, cuts[i].start_secs, cuts[i].end_secs);
    ASSERT_EQ(got.has_value(), expected[i].has_value()) << i;
    if (got) {
      EXPECT_EQ(got->samples, expected[i]->samples) << i;
      EXPECT_EQ(got->sample_rate, expected[i]->sample_rate) << i;
    } else {
      EXPECT_EQ(got.error().text(), expected[i].error().text()) << i;
    }
  }
  // Each kept answer served one request; another one reads the file.
  EXPECT_EQ(source_.decode(1, 0.5, 0.75).error().kind(), SessionErrorKind::AudioDecode);
}

}  // namespace
}  // namespace session
