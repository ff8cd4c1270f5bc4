/*
 * Writes stereo WAV files into a temporary folder with write_wav_stereo and checks what lands
 * there. Sample data is judged by reading it back through decoder::decode_file, so writer and
 * decoder have to agree on sample format, channel order and rate. A file without frames is judged
 * by its size, and failures by their error text.
 */
#include "engine/mixing/wav_stereo.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/analysis/decoder.h"
#include "platform/dirs.h"

namespace engine::crossfade {
namespace {

TEST(WriteWavStereo, InterleavesAsManyFramesAsTheShorterChannel) {
  const platform::ScopedTempDir dir("corvane-wav-stereo-test-");
  const auto path = dir.path() / "fade.wav";
  // The unequal lengths, 100 and 90 samples, must give 90 frames, so left[90] to left[99] stay out
  // of the file.
  std::vector<float> left(100), right(90);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = 0.01f * static_cast<float>(i);
  for (std::size_t i = 0; i < right.size(); ++i) right[i] = -0.5f + 0.001f * static_cast<float>(i);
  ASSERT_TRUE(write_wav_stereo(path, left, right, 48000));

  // Read back bit for bit: 32-bit float samples, two channels, interleaved.
  const auto audio = decoder::decode_file(path);
  ASSERT_TRUE(audio) << audio.error().text();
  EXPECT_EQ(audio->channels, 2u);
  EXPECT_EQ(audio->sample_rate, 48000u);
  ASSERT_EQ(audio->frames(), 90u);
  for (std::size_t i = 0; i < 90; ++i) {
    EXPECT_EQ(audio->left[i], left[i]) << i;
    EXPECT_EQ(audio->right[i], right[i]) << i;
  }
}

TEST(WriteWavStereo, ReplacesAnExistingFileWholeSongsInBlocks) {
  const platform::ScopedTempDir dir("corvane-wav-stereo-test-");
  const auto path = dir.path() / "fade.wav";
  ASSERT_TRUE(write_wav_stereo(path, std::vector<float>(100000, 0.25f), std::vector<float>(100000, -0.25f), 44100));
  const std::vector<float> left(40000, 0.5f), right(40000, -0.5f);
  ASSERT_TRUE(write_wav_stereo(path, left, right, 44100));
  const auto audio = decoder::decode_file(path);
  ASSERT_TRUE(audio) << audio.error().text();
  EXPECT_EQ(audio->frames(), 40000u);
  EXPECT_EQ(audio->left.back(), 0.5f);
  EXPECT_EQ(audio->right[12345], -0.5f);
  // An empty transition still makes a file: a header without frames.
  ASSERT_TRUE(write_wav_stereo(path, {}, {}, 44100));
  // A minimal WAV header takes 44 bytes: 12 for RIFF, 24 for a 16-byte fmt chunk and 8 for the
  // data chunk's head. The limit below leaves some room for extra header chunks.
  EXPECT_GE(std::filesystem::file_size(path), 44u);
  EXPECT_LT(std::filesystem::file_size(path), 100u);
}

TEST(WriteWavStereo, ReturnsTheWriterError) {
  const platform::ScopedTempDir dir("corvane-wav-stereo-test-");
  const std::vector<float> one{0.1f};
  const auto missing = write_wav_stereo(dir.path() / "no" / "such" / "fade.wav", one, one, 44100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("WAV: cannot create file: ", 0), 0u) << missing.error();
  // The folder exists this time, so the rate of 0 is what makes the call fail.
  const auto no_rate = write_wav_stereo(dir.path() / "fade.wav", one, one, 0);
  ASSERT_FALSE(no_rate);
  EXPECT_EQ(no_rate.error(), "WAV: sample rate must be positive");
}

}  // namespace
}  // namespace engine::crossfade
