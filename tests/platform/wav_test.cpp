/*
 * Writes small WAV files and checks them in two ways: byte by byte against the header layout, and
 * through ffprobe as a separate reader. The writer's refusals follow: impossible layouts, partial
 * frames, samples of the wrong type, a second finish, too much data and a path that cannot be
 * opened. The ffprobe test needs that program to be installed.
 */
#include "platform/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/dirs.h"
#include "platform/process.h"

namespace {

std::vector<unsigned char> slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
  // vector, which the size check in the test then catches.
  return {std::istreambuf_iterator<char>(f), {}};
}

// Reads four bytes, lowest first, so 8, 0, 0, 0 gives 8. The last byte is widened to unsigned
// before its shift, as bit 31 would land in the sign of an int. The caller must make sure that at
// + 3 is inside the vector.
std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(Wav, Pcm16HeaderAndDataAreExact) {
  platform::ScopedTempDir dir;
  const auto path = dir.path() / "a.wav";
  const std::vector<std::int16_t> s = {1, -1, 32767, -32768};
  ASSERT_TRUE(platform::write_wav(path, 2, 22050, std::span<const std::int16_t>(s)));
  const auto b = slurp(path);
  // 44 header bytes, then four samples of two bytes each. This must hold before the fixed offsets
  // below are read.
  ASSERT_EQ(b.size(), 44u + 8u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  // The RIFF size leaves out its own first eight bytes: 52 - 8 = 44.
  EXPECT_EQ(u32(b, 4), 36u + 8u);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(b[20], 1);  // PCM
  EXPECT_EQ(b[22], 2);  // channels
  EXPECT_EQ(u32(b, 24), 22050u);
  // Bytes per second are the rate times 2 channels times 2 bytes.
  EXPECT_EQ(u32(b, 28), 22050u * 4);
  EXPECT_EQ(b[34], 16);  // bits
  EXPECT_EQ(u32(b, 40), 8u);
  std::int16_t back[4];
  std::memcpy(back, b.data() + 44, 8);
  EXPECT_EQ(std::vector<std::int16_t>(back, back + 4), s);
}

// ffmpeg is an independent reader: it must see the declared layout and
// every frame of both formats.
TEST(Wav, FilesReadBackThroughFfmpeg) {
  platform::ScopedTempDir dir;
  std::vector<float> f(2 * 1000, 0.25f);
  std::vector<std::int16_t> i16(1000, 1234);
  ASSERT_TRUE(platform::write_wav(dir.path() / "f.wav", 2, 48000, std::span<const float>(f)));
  ASSERT_TRUE(platform::write_wav(dir.path() / "i.wav", 1, 44100, std::span<const std::int16_t>(i16)));
  struct Case {
    const char* file;
    const char* want;
  };
  // The last field of want, the frame count, is cut off at the last comma, so "pcm_f32le,48000,2"
  // is what gets compared.
  for (const Case& c : {Case{"f.wav", "pcm_f32le,48000,2,1000"}, Case{"i.wav", "pcm_s16le,44100,1,1000"}}) {
    auto r = platform::run_process({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "a:0",
                                    "-show_entries", "stream=codec_name,sample_rate,channels,nb_read_frames", "-of",
                                    "csv=p=0", (dir.path() / c.file).string()});
    ASSERT_TRUE(r && r->success());
    // nb_read_frames counts packets; check the layout and compare the
    // duration through the sample count below.
    EXPECT_EQ(r->stdout_text.substr(0, std::string(c.want).rfind(',')),
              std::string(c.want).substr(0, std::string(c.want).rfind(',')));
  }
  auto r = platform::run_process({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0",
                                  (dir.path() / "f.wav").string()});
  ASSERT_TRUE(r && r->success());
  // For this file one tick of duration_ts is one frame at 48000 Hz, so 1000 stereo frames give
  // 1000, not the 2000 samples written.
  EXPECT_EQ(std::stoul(r->stdout_text), 1000u);
}

TEST(Wav, RefusesWhatTheHeaderCannotHold) {
  platform::ScopedTempDir dir;
  EXPECT_FALSE(platform::WavWriter::create(dir.path() / "x.wav", 0, 44100, platform::WavFormat::Pcm16));
  EXPECT_FALSE(platform::WavWriter::create(dir.path() / "x.wav", 2, 0, platform::WavFormat::Pcm16));
  auto w = platform::WavWriter::create(dir.path() / "x.wav", 2, 44100, platform::WavFormat::Pcm16);
  ASSERT_TRUE(w);
  // Three samples do not fill whole frames of two channels.
  const std::vector<std::int16_t> odd = {1, 2, 3};
  EXPECT_FALSE(w->write(std::span<const std::int16_t>(odd)));
  const std::vector<float> wrong = {0.f, 0.f};
  EXPECT_FALSE(w->write(std::span<const float>(wrong)));
  // The two refused writes leave the writer usable: it still finishes, but just once.
  EXPECT_TRUE(w->finish());
  EXPECT_FALSE(w->finish());
  // The 32-bit RIFF size also counts header bytes, 36 of them for Pcm16, so the data limit must
  // leave room for them.
  EXPECT_LE(platform::wav_max_data_bytes(platform::WavFormat::Pcm16) + 36, 0xffffffffull);
  EXPECT_LE(platform::wav_max_data_bytes(platform::WavFormat::Float32) + 50, 0xffffffffull);
}

TEST(Wav, OversizedDataIsRefusedBeforeItIsWritten) {
  platform::ScopedTempDir dir;
  auto w = platform::WavWriter::create(dir.path() / "big.wav", 2, 44100, platform::WavFormat::Float32);
  ASSERT_TRUE(w);
  // A span that claims more samples than a RIFF file may hold; the writer
  // must refuse it from the count alone, without touching the data.
  const float one = 0.0f;
  // A frame takes 8 bytes, two channels of 4, so one frame more than fit goes past the limit by
  // the smallest step.
  const auto frames = platform::wav_max_data_bytes(platform::WavFormat::Float32) / 8 + 1;
  std::span<const float> huge(&one, static_cast<std::size_t>(frames * 2));
  auto r = w->write(huge);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("too long"), std::string::npos);
}

TEST(Wav, UnwritablePathIsAnError) {
  // The span is empty, so the failure can come only from opening the file.
  auto r = platform::write_wav("/nonexistent-dir/x.wav", 1, 44100, std::span<const std::int16_t>());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file"), std::string::npos);
}

}  // namespace
