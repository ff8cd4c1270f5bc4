#include "engine/analysis/decoder.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/analysis/bpm.h"
#include "engine/analysis/ffmpeg_library.h"
#include "engine/analysis/key.h"
#include "engine/analysis/normalize.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "platform/wav.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_faults.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using engine::AudioData;
using engine::DecoderError;
using engine::decoder::decode_file;
using testsupport::file_contents;

// The source of every encoded fixture: two seconds, a different tone on each
// side, so both content and channel order can be checked after lossy codecs
// without aligning their delays.
constexpr double kSourceSecs = 2.0;
constexpr std::uint32_t kRate = 44100;
constexpr double kLeftHz = 440.0, kLeftAmp = 0.5;
constexpr double kRightHz = 660.0, kRightAmp = 0.3;

testsupport::Stereo source_signal(std::uint32_t rate = kRate, double secs = kSourceSecs) {
  testsupport::Stereo s;
  s.sample_rate = rate;
  s.left = testsupport::sine(kLeftHz, secs, rate, static_cast<float>(kLeftAmp));
  s.right = testsupport::sine(kRightHz, secs, rate, static_cast<float>(kRightAmp));
  return s;
}

// Amplitude of the tone at freq in x over [from, from + secs): the
// correlation with that sine at its best phase.  Whole periods of every test
// tone fit a window of a whole number of half seconds, so other tones leak
// nothing.  The default window keeps clear of codec delays at either end.
double tone_amplitude(const std::vector<float>& x, double freq, std::uint32_t rate, double from = 0.5,
                      double secs = 1.0) {
  const auto start = static_cast<std::size_t>(from * rate);
  const auto n = static_cast<std::size_t>(secs * rate);
  if (x.size() < start + n) {
    ADD_FAILURE() << "the audio is shorter than the measured window";
    return 0.0;
  }
  double re = 0.0, im = 0.0;
  const double w = 2.0 * std::numbers::pi * freq / rate;
  for (std::size_t i = 0; i < n; ++i) {
    re += x[start + i] * std::cos(w * static_cast<double>(i));
    im -= x[start + i] * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

bool run_ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = platform::run_process(argv);
  if (r && !r->success()) ADD_FAILURE() << "ffmpeg: " << r->stderr_text;
  return r && r->success();
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Every frame of a stereo result obeys mono = (left + right) / 2.
void expect_stereo_mix(const AudioData& a) {
  ASSERT_EQ(a.left.size(), a.mono.size());
  ASSERT_EQ(a.right.size(), a.mono.size());
  for (std::size_t i = 0; i < a.mono.size(); ++i) {
    if (a.mono[i] != (a.left[i] + a.right[i]) / 2.0f) {
      FAIL() << "mono is not the mean of left and right at frame " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Sample values

// NaN and infinite samples in a float file become 0, so the song measures
// as the clean file does: one such sample used to make the tempo the
// default, the key C major at confidence 0 and the loudness NaN.  A double
// file converted from the dirty one keeps them too.
TEST(DecoderSamples, NonFiniteSamplesBecomeZero) {
  platform::ScopedTempDir dir;
  testsupport::SongSpec spec;
  spec.bpm = 126.0;
  spec.seconds = 20.0;
  spec.first_beat = 0.2;
  spec.tonic = 9;
  spec.minor = true;
  const testsupport::Stereo clean = testsupport::make_song(spec);
  testsupport::Stereo dirty = clean;
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  const std::size_t at[] = {1000, 300001, 650000};
  for (std::size_t k = 0; k < 3; ++k) {
    dirty.left[at[k]] = bad[k];
    dirty.right[at[k] + 7] = bad[(k + 1) % 3];
  }
  testsupport::write_float_wav(dir.path() / "clean.wav", clean);
  testsupport::write_float_wav(dir.path() / "dirty.wav", dirty);
  ASSERT_TRUE(run_ffmpeg(
      {"-i", (dir.path() / "dirty.wav").string(), "-c:a", "pcm_f64le", (dir.path() / "dirty64.wav").string()}));

  const auto reference = decode_file(dir.path() / "clean.wav");
  ASSERT_TRUE(reference) << reference.error().text();
  const auto tempo = engine::bpm::detect_bpm(reference->mono, reference->sample_rate);
  const auto key = engine::key::detect_key(reference->mono, reference->sample_rate);
  const auto loudness = engine::normalize::measure_loudness(reference->mono);
  for (const char* name : {"dirty.wav", "dirty64.wav"}) {
    SCOPED_TRACE(name);
    const auto audio = decode_file(dir.path() / name);
    ASSERT_TRUE(audio) << audio.error().text();
    ASSERT_EQ(audio->frames(), reference->frames());
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(audio->left[at[k]], 0.0f);
      EXPECT_EQ(audio->right[at[k] + 7], 0.0f);
    }
    for (const auto* v : {&audio->mono, &audio->left, &audio->right}) {
      EXPECT_TRUE(std::all_of(v->begin(), v->end(), [](float x) { return std::isfinite(x); }));
    }
    const auto t = engine::bpm::detect_bpm(audio->mono, audio->sample_rate);
    EXPECT_NEAR(t.bpm, tempo.bpm, 0.01);
    EXPECT_NEAR(t.confidence, tempo.confidence, 0.01);
    const auto k = engine::key::detect_key(audio->mono, audio->sample_rate);
    EXPECT_EQ(k.text(), key.text());
    EXPECT_NEAR(k.confidence, key.confidence, 0.01);
    const auto l = engine::normalize::measure_loudness(audio->mono);
    EXPECT_NEAR(l.loudness, loudness.loudness, 0.1);
    EXPECT_EQ(l.peak, loudness.peak);
  }
}

// ---------------------------------------------------------------------------
// Containers and codecs

struct Format {
  const char* file;
  std::vector<std::string> args;  // ffmpeg output options
  std::uint32_t rate;             // expected decoded rate
  int extra_frames;               // codec padding allowed beyond the source length
  float exact_tolerance;          // > 0: lossless, every sample within this of the source
};

constexpr float k16Bit = 1.0f / 32768.0f + 1e-7f;
constexpr float k24Bit = 1.0f / 8388608.0f + 1e-7f;

// Input 0 is the source, input 1 a small video; each file maps its tracks.
const std::vector<std::string> kAudio = {"-map", "0:a"};
const std::vector<std::string> kVideoFirst = {"-map", "1:v", "-map", "0:a", "-c:v", "mpeg4"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Format kFormats[] = {
    {"pcm16.wav", kAudio + std::vector<std::string>{"-c:a", "pcm_s16le"}, kRate, 0, k16Bit},
    {"pcm24.wav", kAudio + std::vector<std::string>{"-c:a", "pcm_s24le"}, kRate, 0, k24Bit},
    {"float.wav", kAudio + std::vector<std::string>{"-c:a", "pcm_f32le"}, kRate, 0, 1e-7f},
    {"alaw.wav", kAudio + std::vector<std::string>{"-c:a", "pcm_alaw"}, kRate, 0, 0},
    {"mulaw.wav", kAudio + std::vector<std::string>{"-c:a", "pcm_mulaw"}, kRate, 0, 0},
    {"adpcm_ms.wav", kAudio + std::vector<std::string>{"-c:a", "adpcm_ms"}, kRate, 2048, 0},
    {"adpcm_ima.wav", kAudio + std::vector<std::string>{"-c:a", "adpcm_ima_wav"}, kRate, 2048, 0},
    {"a.mp3", kAudio + std::vector<std::string>{"-c:a", "libmp3lame", "-b:a", "192k"}, kRate, 2400, 0},
    {"a.mp2", kAudio + std::vector<std::string>{"-c:a", "mp2", "-b:a", "192k"}, kRate, 2400, 0},
    {"a.m4a", kAudio + std::vector<std::string>{"-c:a", "aac", "-b:a", "192k"}, kRate, 2048, 0},
    {"a.mp4", kAudio + std::vector<std::string>{"-c:a", "aac", "-b:a", "192k"}, kRate, 2048, 0},
    {"a.m4b", kAudio + std::vector<std::string>{"-c:a", "aac", "-b:a", "192k", "-f", "mp4"}, kRate, 2048, 0},
    {"a.mov", kAudio + std::vector<std::string>{"-c:a", "pcm_s16le"}, kRate, 0, k16Bit},
    {"a.aac", kAudio + std::vector<std::string>{"-c:a", "aac", "-b:a", "192k"}, kRate, 3072, 0},
    {"a.flac", kAudio + std::vector<std::string>{"-c:a", "flac"}, kRate, 0, k16Bit},
    {"a.ogg", kAudio + std::vector<std::string>{"-c:a", "libvorbis"}, kRate, 0, 0},
    {"a.opus", kAudio + std::vector<std::string>{"-c:a", "libopus", "-b:a", "128k", "-ar", "48000"}, 48000, 0, 0},
    // WebM keeps no end trim for Vorbis: the last packet decodes whole.
    {"vorbis.webm", kAudio + std::vector<std::string>{"-c:a", "libvorbis"}, kRate, 1024, 0},
    {"opus.webm", kAudio + std::vector<std::string>{"-c:a", "libopus", "-b:a", "128k", "-ar", "48000"}, 48000, 0, 0},
    {"flac.mkv", kAudio + std::vector<std::string>{"-c:a", "flac"}, kRate, 0, k16Bit},
    {"mp3.mkv", kAudio + std::vector<std::string>{"-c:a", "libmp3lame", "-b:a", "192k"}, kRate, 2400, 0},
    // Content decides the container: no extension, or a misleading one.
    {"mp3_song", kAudio + std::vector<std::string>{"-c:a", "libmp3lame", "-f", "mp3"}, kRate, 2400, 0},
    {"flac_song", kAudio + std::vector<std::string>{"-c:a", "flac", "-f", "flac"}, kRate, 0, k16Bit},
    {"mp3_named.wav", kAudio + std::vector<std::string>{"-c:a", "libmp3lame", "-f", "mp3"}, kRate, 2400, 0},
    // A video track listed before the audio.
    {"video_first.mp4", kVideoFirst + std::vector<std::string>{"-c:a", "aac", "-b:a", "192k"}, kRate, 2048, 0},
    {"video_first.m4v", kVideoFirst + std::vector<std::string>{"-c:a", "aac", "-b:a", "192k", "-f", "mp4"}, kRate, 2048,
     0},
    {"video_first.mov", kVideoFirst + std::vector<std::string>{"-c:a", "pcm_s16le"}, kRate, 0, k16Bit},
    {"video_first.mkv", kVideoFirst + std::vector<std::string>{"-c:a", "flac"}, kRate, 0, k16Bit},
    {"video_first.webm",
     std::vector<std::string>{"-map", "1:v", "-map", "0:a", "-c:v", "libvpx", "-deadline", "realtime", "-c:a",
                              "libvorbis"},
     kRate, 1024, 0},
};

// One ffmpeg run writes every file of the table (the program's start-up is
// most of the cost of a small file).
TEST(DecoderFormats, EveryContainerAndCodecMatchesItsSource) {
  platform::ScopedTempDir dir;
  const auto src = dir.path() / "src.wav";
  const auto source = source_signal();
  testsupport::write_float_wav(src, source);
  std::vector<std::string> args = {"-i", src.string(), "-f", "lavfi", "-i", "color=c=black:s=32x32:r=5:d=2"};
  for (const auto& f : kFormats) args = args + f.args + std::vector<std::string>{(dir.path() / f.file).string()};
  ASSERT_TRUE(run_ffmpeg(args));

  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.file);
    const auto audio = decode_file(dir.path() / f.file);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_EQ(audio->sample_rate, f.rate);
    EXPECT_EQ(audio->channels, 2u);
    const auto expected = static_cast<std::size_t>(kSourceSecs * f.rate);
    EXPECT_GE(audio->frames(), expected);
    EXPECT_LE(audio->frames(), expected + static_cast<std::size_t>(f.extra_frames));
    expect_stereo_mix(*audio);

    EXPECT_NEAR(tone_amplitude(audio->left, kLeftHz, f.rate), kLeftAmp, 0.1 * kLeftAmp);
    EXPECT_NEAR(tone_amplitude(audio->right, kRightHz, f.rate), kRightAmp, 0.1 * kRightAmp);
    EXPECT_LT(tone_amplitude(audio->left, kRightHz, f.rate), 0.02);
    EXPECT_LT(tone_amplitude(audio->right, kLeftHz, f.rate), 0.02);

    if (f.exact_tolerance > 0) {
      ASSERT_EQ(audio->frames(), source.frames());
      for (std::size_t i = 0; i < source.frames(); ++i) {
        ASSERT_NEAR(audio->left[i], source.left[i], f.exact_tolerance) << "frame " << i;
        ASSERT_NEAR(audio->right[i], source.right[i], f.exact_tolerance) << "frame " << i;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Length

// A VBR MP3 without a Xing header states no length; FFmpeg estimates one
// from the first frames' bit rate, and loud noise before 26 s of silence
// makes that a third of the truth (about 10.5 s of 30).  The vectors,
// sized from the estimate, grow to the whole file.
TEST(DecoderLength, AFileLongerThanItsEstimateDecodesWhole) {
  platform::ScopedTempDir dir;
  const auto mp3 = dir.path() / "short-estimate.mp3";
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i",
                          "anoisesrc=d=4:a=0.3:r=44100[a];anullsrc=d=26:r=44100[b];"
                          "[a][b]concat=n=2:v=0:a=1",
                          "-ac", "2", "-c:a", "libmp3lame", "-q:a", "0", "-write_xing", "0", mp3.string()}));
  const auto audio = decode_file(mp3);
  ASSERT_TRUE(audio) << audio.error().text();
  EXPECT_NEAR(audio->duration_secs(), 30.0, 0.1);
  expect_stereo_mix(*audio);
  const auto loud = [&](std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(audio->mono[i]));
    return peak;
  };
  EXPECT_GT(loud(0, 3 * 44100), 0.1f);
  EXPECT_LT(loud(5 * 44100, audio->mono.size()), 0.001f);
}

// ---------------------------------------------------------------------------
// Channel mixing

TEST(DecoderChannels, MonoFileGivesEqualLeftRightAndMono) {
  platform::ScopedTempDir dir;
  const auto src = dir.path() / "src.wav";
  testsupport::write_float_wav(src, source_signal());
  const auto flac = dir.path() / "mono.flac", mp3 = dir.path() / "mono.mp3";
  ASSERT_TRUE(run_ffmpeg({"-i", src.string(), "-ac", "1", flac.string(), "-ac", "1", mp3.string()}));
  for (const auto& file : {flac, mp3}) {
    SCOPED_TRACE(file.filename().string());
    const auto audio = decode_file(file);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_EQ(audio->channels, 1u);
    EXPECT_EQ(audio->left, audio->mono);
    EXPECT_EQ(audio->right, audio->mono);
    EXPECT_GT(tone_amplitude(audio->mono, kLeftHz, kRate), 0.2);
  }
}

// Six constant channels: mono is the mean of all six, left and right are the
// first two.
TEST(DecoderChannels, SixChannelsMixToTheirMean) {
  platform::ScopedTempDir dir;
  const double values[6] = {0.1, 0.2, 0.3, 0.4, -0.5, -0.25};
  const double mean = (0.1 + 0.2 + 0.3 + 0.4 - 0.5 - 0.25) / 6.0;
  const auto wav = dir.path() / "six.wav", flac = dir.path() / "six.flac";
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.1|0.2|0.3|0.4|-0.5|-0.25:c=5.1:s=44100:d=1", "-c:a",
                          "pcm_s16le", wav.string(), "-c:a", "flac", flac.string()}));
  for (const auto& file : {wav, flac}) {
    SCOPED_TRACE(file.filename().string());
    const auto audio = decode_file(file);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_EQ(audio->channels, 6u);
    ASSERT_EQ(audio->frames(), 44100u);
    for (std::size_t i = 0; i < audio->frames(); i += 997) {
      ASSERT_NEAR(audio->left[i], values[0], 1e-4);
      ASSERT_NEAR(audio->right[i], values[1], 1e-4);
      ASSERT_NEAR(audio->mono[i], mean, 1e-4);
    }
  }
}

// mono is the sum of a frame's samples divided by the channel count, in
// f32: with three channels, multiplying by a rounded third instead differs
// in the last bit for many frames.  The float samples pass through the WAV
// file unchanged, so the expected mix can be computed here exactly.
TEST(DecoderChannels, MonoIsTheSumDividedByTheChannelCount) {
  platform::ScopedTempDir dir;
  constexpr std::size_t kChannels = 3, kFrames = 4096;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> interleaved(kChannels * kFrames);
  for (float& v : interleaved) v = d(rng);
  const auto raw = dir.path() / "three.f32", wav = dir.path() / "three.wav";
  {
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char*>(interleaved.data()),
            static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  }
  ASSERT_TRUE(
      run_ffmpeg({"-f", "f32le", "-ac", "3", "-ar", "44100", "-i", raw.string(), "-c:a", "pcm_f32le", wav.string()}));
  const auto audio = decode_file(wav);
  ASSERT_TRUE(audio) << audio.error().text();
  ASSERT_EQ(audio->channels, kChannels);
  ASSERT_EQ(audio->frames(), kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const float* frame = &interleaved[i * kChannels];
    ASSERT_EQ(audio->left[i], frame[0]) << "frame " << i;
    ASSERT_EQ(audio->right[i], frame[1]) << "frame " << i;
    ASSERT_EQ(audio->mono[i], (frame[0] + frame[1] + frame[2]) / 3.0f) << "frame " << i;
  }
}

// An ADTS stream whose frames change configuration midway: the container's
// parameters describe only the first part.  Each part is mixed by its own
// frames' channel count; frames at another rate than the first are dropped
// rather than played at the wrong speed.
TEST(DecoderChannels, FramesAreGroupedByTheirOwnLayout) {
  platform::ScopedTempDir dir;
  const auto src = dir.path() / "src.wav";
  testsupport::write_float_wav(src, source_signal(kRate, 1.0));
  const auto mono_part = dir.path() / "mono.aac";
  const auto stereo_part = dir.path() / "stereo.aac";
  const auto half_rate_part = dir.path() / "half_rate.aac";
  ASSERT_TRUE(run_ffmpeg({"-i", src.string(), "-c:a", "aac", "-ac", "1", mono_part.string(), "-c:a", "aac", "-ac", "2",
                          stereo_part.string(), "-c:a", "aac", "-ac", "2", "-ar", "22050", half_rate_part.string()}));

  struct Case {
    const char* name;
    fs::path second;
    double secs;  // expected decoded length
  };
  const Case cases[] = {
      {"stereo after mono", stereo_part, 2.0},
      {"other rate after mono", half_rate_part, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto joined = dir.path() / "joined.aac";
    write_text(joined, file_contents(mono_part) + file_contents(c.second));

    const auto audio = decode_file(joined);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_EQ(audio->sample_rate, kRate);
    EXPECT_EQ(audio->channels, 1u);
    EXPECT_NEAR(audio->duration_secs(), c.secs, 0.1);
    // The first part is one channel everywhere.
    for (std::size_t i = 0; i < kRate / 2; ++i) ASSERT_EQ(audio->left[i], audio->right[i]) << "frame " << i;
    if (c.secs > 1.5) {
      // The second part is true stereo: 660 Hz on the right only.
      EXPECT_GT(tone_amplitude(audio->right, kRightHz, kRate, 1.25, 0.5), 0.2);
      EXPECT_LT(tone_amplitude(audio->left, kRightHz, kRate, 1.25, 0.5), 0.02);
    }
  }
}

// ---------------------------------------------------------------------------
// Errors

TEST(DecoderErrors, TextsAreFixed) {
  EXPECT_EQ(DecoderError::open("Permission denied").text(), "failed to open file: Permission denied");
  EXPECT_EQ(DecoderError::unsupported().text(), "unsupported format or no audio tracks found");
  EXPECT_EQ(DecoderError::decode("no audio samples decoded").text(), "decode error: no audio samples decoded");
  EXPECT_EQ(DecoderError::decode("x").kind(), DecoderError::Kind::Decode);
  EXPECT_EQ(DecoderError::decode("x").detail(), "x");
}

TEST(DecoderErrors, UnusableFilesGiveTheirError) {
  platform::ScopedTempDir dir;
  const auto empty = dir.path() / "empty.mp3";
  write_text(empty, "");
  const auto text = dir.path() / "notes.mp3";
  write_text(text, "These are not the droids you are looking for.\nJust some notes about a set list.\n");
  const auto header_only = dir.path() / "header.wav";
  {
    auto w = platform::WavWriter::create(header_only, 2, kRate, platform::WavFormat::Pcm16);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->finish());
  }
  const auto no_audio = dir.path() / "video.mp4";
  ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=32x32:r=5:d=1", "-c:v", "mpeg4", no_audio.string()}));

  struct Case {
    fs::path path;
    DecoderError::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {dir.path() / "missing.mp3", DecoderError::Kind::Open, "failed to open file: No such file or directory"},
      {empty, DecoderError::Kind::Unsupported, "unsupported format or no audio tracks found"},
      {text, DecoderError::Kind::Unsupported, "unsupported format or no audio tracks found"},
      {no_audio, DecoderError::Kind::Unsupported, "unsupported format or no audio tracks found"},
      {header_only, DecoderError::Kind::Decode, "decode error: no audio samples decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const auto r = decode_file(c.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

// A name that leads to anything but a regular file fails at once: a FIFO
// would block the open until a writer came, /dev/zero would read for ever.
TEST(DecoderErrors, SpecialFilesFailAtOnceInsteadOfHanging) {
  platform::ScopedTempDir dir;
  testsupport::make_fifo(dir.path() / "pipe.mp3");
  fs::create_symlink(dir.path() / "pipe.mp3", dir.path() / "pipe-link.wav");
  fs::create_symlink("/dev/zero", dir.path() / "zero.mp3");
  testsupport::make_socket_file(dir.path() / "socket.wav");
  fs::create_directory(dir.path() / "album.flac");
  for (const char* name : {"pipe.mp3", "pipe-link.wav", "zero.mp3", "socket.wav", "album.flac"}) {
    SCOPED_TRACE(name);
    const auto r = testsupport::within_seconds(10.0, [path = dir.path() / name] { return decode_file(path); });
    ASSERT_TRUE(r.has_value()) << "the decoder is still reading";
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind(), DecoderError::Kind::Open);
    EXPECT_EQ(r->error().text(), "failed to open file: not a regular file");
  }
}

void write_u32(std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }
void write_u16(std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }

// A WAV header up to its format chunk: 8-bit PCM, mono, 8 kHz (or the rate
// given), with the RIFF size given.
void write_pcm8_mono_header(std::ofstream& f, std::uint32_t riff_size, std::uint32_t rate = 8000) {
  f.write("RIFF", 4);
  write_u32(f, riff_size);
  f.write("WAVEfmt ", 8);
  write_u32(f, 16);
  write_u16(f, 1);  // PCM
  write_u16(f, 1);  // mono
  write_u32(f, rate);
  write_u32(f, rate);
  write_u16(f, 1);
  write_u16(f, 8);
}

// Decodes file with 64 MiB of address space beyond what the process holds;
// 0 when that fails with the out-of-memory error.  FFmpeg's libraries are
// loaded before the limit: mapping them is not what runs out here.
int decode_in_little_memory(const fs::path& file) {
  if (!engine::decoder::ffmpeg_library()) return 3;
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
  const rlimit rl{limit, limit};
  if (setrlimit(RLIMIT_AS, &rl) != 0) return 2;
  const auto r = decode_file(file);
  return !r && r.error().text() == "decode error: out of memory" ? 0 : 1;
}

// Samples that outgrow the memory the process may use are an error value,
// not an abort.  The file, 8-bit PCM, decodes to twelve bytes a byte.
TEST(DecoderErrors, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of shadow memory up front, so no
  // address space limit leaves it room to start, let alone to decode.
  GTEST_SKIP() << "an address space limit cannot hold an AddressSanitizer build";
#endif
  platform::ScopedTempDir dir;
  const auto file = dir.path() / "long.wav";
  constexpr std::uint32_t kBytes = 16u << 20;
  {
    std::ofstream f(file, std::ios::binary);
    write_pcm8_mono_header(f, 36 + kBytes);
    f.write("data", 4);
    write_u32(f, kBytes);
    const std::string silence(kBytes, '\x80');
    f.write(silence.data(), silence.size());
  }
  EXPECT_EXIT(std::_Exit(decode_in_little_memory(file)), testing::ExitedWithCode(0), "");
}

// Decodes file first with too little address space to map FFmpeg's
// libraries, then with the process's own limit again; 0 when the first
// decode fails to load them and the second decodes.
int decode_after_a_failed_load(const fs::path& file) {
  rlimit own{};
  if (getrlimit(RLIMIT_AS, &own) != 0) return 2;
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit little = own;
  little.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8u << 20);
  if (setrlimit(RLIMIT_AS, &little) != 0) return 2;
  const auto first = decode_file(file);
  if (setrlimit(RLIMIT_AS, &own) != 0) return 2;
  const auto second = decode_file(file);
  return !first && first.error().text().starts_with("decode error: cannot load FFmpeg: ") && second ? 0 : 1;
}

// FFmpeg's libraries, loaded at the first decode, may fail to load (too
// little memory to map them); that decode is an error and the next one
// tries again.
TEST(DecoderErrors, LibrariesThatFailToLoadAreTriedAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit cannot hold an AddressSanitizer build";
#endif
  platform::ScopedTempDir dir;
  const auto file = dir.path() / "short.wav";
  constexpr std::uint32_t kBytes = 8000;
  {
    std::ofstream f(file, std::ios::binary);
    write_pcm8_mono_header(f, 36 + kBytes);
    f.write("data", 4);
    write_u32(f, kBytes);
    const std::string tone(kBytes, '\xa0');
    f.write(tone.data(), tone.size());
  }
  // A process of its own, started afresh, which has not loaded FFmpeg yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(decode_after_a_failed_load(file)), testing::ExitedWithCode(0), "");
}

// How many MiB the peak memory of the process grew while decoding file; 0
// when the decode did not fail (the file is no audio).
long decode_memory_growth_mib(const fs::path& file) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  if (decode_file(file)) return 0;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  return (after.ru_maxrss - before.ru_maxrss) / 1024;
}

// A size field can claim more than the file holds; FFmpeg's WAV demuxer
// allocated and zeroed such a claim in full (a 60-byte file, 1.8 GB, ten
// seconds) before finding the file too short.  Found by the decoder's fuzz
// target.
TEST(DecoderErrors, ASizeFieldThatLiesCostsNoMemory) {
  platform::ScopedTempDir dir;
  const auto file = dir.path() / "lying-list.wav";
  {
    std::ofstream f(file, std::ios::binary);
    write_pcm8_mono_header(f, 52);
    f.write("LIST", 4);
    write_u32(f, 0x80000000u);  // 2 GiB of metadata...
    f.write("INFOISFT", 8);
    write_u32(f, 0x70000000u);  // ...and a text of 1.75 GiB in it
    f.write("Lavf", 4);
  }
  ASSERT_EQ(fs::file_size(file), 60u);
  EXPECT_EXIT(std::_Exit(decode_memory_growth_mib(file) < 200 ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Audio longer than the decoder takes is refused with its length and the
// limit, before anything is decoded when the file states its length (so a
// sparse file of hours costs neither time nor memory), and otherwise once
// decoding reaches the limit, with the length estimated from the file's
// size.  Silent 8-bit WAV files, sparse where they are large; rates as low
// as 100 Hz keep the ones decoded small.
TEST(DecoderErrors, AudioLongerThanTheLimitIsRefusedWithBothLengths) {
  const struct {
    std::uint32_t rate;
    std::uint32_t secs;
    bool states_length;  // else the data chunk's size is 0xFFFFFFFF, as a stream writes it
    const char* answer;  // nullptr: decodes whole
  } cases[] = {
      {8000, 3 * 3600, true, "decode error: audio of 3:00:00 is longer than the limit of 2:00:00"},
      {44100, 13 * 3600 + 1800, true, "decode error: audio of 13:30:00 is longer than the limit of 2:00:00"},
      {96000, 3660, true, "decode error: audio of 1:01:00 is longer than the limit of 1:00:00 at 96000 Hz"},
      {100, 7201, true, "decode error: audio of 2:00:01 is longer than the limit of 2:00:00"},
      {100, 7200, true, nullptr},
      {100, 7200, false, nullptr},
      {100, 3 * 3600, false, "decode error: audio of about {} is longer than the limit of 2:00:00"},
  };
  platform::ScopedTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.secs) + " s");
    const auto file = dir.path() / "long.wav";
    const std::uint64_t bytes = std::uint64_t{c.rate} * c.secs;
    {
      std::ofstream f(file, std::ios::binary | std::ios::trunc);
      write_pcm8_mono_header(f, c.states_length ? static_cast<std::uint32_t>(36 + bytes) : 0xFFFFFFFFu, c.rate);
      f.write("data", 4);
      write_u32(f, c.states_length ? static_cast<std::uint32_t>(bytes) : 0xFFFFFFFFu);
      // Silence where the file is decoded; where it is not, the sparse
      // rest reads as zeros, the loudest 8-bit sample.
      if (bytes < (64u << 20)) f << std::string(bytes, '\x80');
    }
    fs::resize_file(file, 44 + bytes);
    const auto r = decode_file(file);
    if (c.answer == nullptr) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(r->frames(), bytes);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), DecoderError::Kind::Decode);
      std::string answer = c.answer;
      if (const auto about = answer.find("{}"); about != std::string::npos) {
        // An estimate from how far the limit lay into the file: within a
        // few percent of the length.
        const std::string text = r.error().text();
        const auto end = text.find(' ', about);
        unsigned h = 0, m = 0, sec = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + about, "%u:%u:%u", &h, &m, &sec), 3) << text;
        EXPECT_NEAR(h * 3600.0 + m * 60.0 + sec, c.secs, 0.02 * c.secs) << text;
        answer.replace(about, 2, text.substr(about, end - about));
      }
      EXPECT_EQ(r.error().text(), answer);
    }
  }
}

// Garbage over a stretch in the middle of the file costs only the packets
// it hits.  (In Ogg the unit of loss is a page, about a second of audio at
// these rates, so Ogg is left out here.)
TEST(DecoderErrors, DamagedPacketsAreSkipped) {
  platform::ScopedTempDir dir;
  const auto src = dir.path() / "src.wav";
  testsupport::write_float_wav(src, source_signal(kRate, 3.0));
  const auto mp3 = dir.path() / "damaged.mp3", m4a = dir.path() / "damaged.m4a";
  ASSERT_TRUE(run_ffmpeg({"-i", src.string(), mp3.string(), m4a.string()}));
  for (const auto& file : {mp3, m4a}) {
    SCOPED_TRACE(file.filename().string());
    std::string bytes = file_contents(file);
    std::mt19937 rng(7);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 700; ++i) bytes[i] = static_cast<char>(rng());
    write_text(file, bytes);

    const auto audio = decode_file(file);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_GT(audio->duration_secs(), 2.7);
    EXPECT_LT(audio->duration_secs(), 3.1);
    EXPECT_NEAR(tone_amplitude(audio->left, kLeftHz, kRate), kLeftAmp, 0.1 * kLeftAmp);
  }
}

// ---------------------------------------------------------------------------
// Only the named file is read

// Counts every open of a file while it lives.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& p) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, p.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  bool touched() const {
    alignas(inotify_event) char buf[4096];
    return ::read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_;
};

// Runs the test inside a folder, so that a name relative to the working
// folder (as a script entry would be resolved) points at the fixtures.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const fs::path& p) : saved_(fs::current_path()) { fs::current_path(p); }
  ~ScopedWorkingDir() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(DecoderSafety, PlaylistsAndScriptsAreRefusedUnread) {
  platform::ScopedTempDir dir;
  ScopedWorkingDir cwd(dir.path());
  const auto other = dir.path() / "other.wav";
  testsupport::write_float_wav(other, source_signal(kRate, 1.0));
  const auto segment = dir.path() / "segment.ts";
  ASSERT_TRUE(testsupport::ffmpeg_encode(other, segment, {"-c:a", "mp2", "-f", "mpegts"}));

  struct Case {
    const char* name;
    std::string content;
    fs::path target;
  };
  const Case cases[] = {
      {"list.m3u8",
       "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n" +
           segment.string() + "\n#EXT-X-ENDLIST\n",
       segment},
      {"list.m3u8.mp3",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nfile://" + segment.string() + "\n#EXT-X-ENDLIST\n", segment},
      {"mix.ffconcat", "ffconcat version 1.0\nfile other.wav\n", other},
      {"mix.mp3", "ffconcat version 1.0\nfile other.wav\n", other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = dir.path() / c.name;
    write_text(list, c.content);
    OpenWatch watch(c.target);
    ASSERT_TRUE(watch.valid());
    const auto r = decode_file(list);
    if (r) {
      ADD_FAILURE() << "decoded " << r->frames() << " frames";
    } else {
      EXPECT_EQ(r.error().kind(), DecoderError::Kind::Unsupported);
    }
    EXPECT_FALSE(watch.touched()) << c.target << " was opened";
  }
}

}  // namespace
