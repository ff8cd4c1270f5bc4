// Decoding and resampling of a generated 4-minute stereo song at 44.1 kHz,
// as 16-bit WAV, 192 kb/s MP3, AAC in M4A and FLAC.  The counter
// sec_per_audio_min is the time taken per minute of audio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "engine/audio_data.h"
#include "engine/decoder.h"
#include "platform/dirs.h"
#include "tests/support/songs.h"

namespace {

constexpr double kMinutes = 4.0;

// The song's folder, with "song.wav" (float), "pcm16.wav", "song.mp3",
// "song.m4a" and "song.flac"; made once per run.
const std::filesystem::path& song_dir() {
  static const platform::ScopedTempDir dir("corvane-decoder-bench-");
  static const bool made = [] {
    testsupport::SongSpec spec;
    spec.seconds = kMinutes * 60.0;
    spec.drumless_intro = 8.0;
    spec.breakdowns = {{90.0, 105.0}};
    const auto src = dir.path() / "song.wav";
    testsupport::write_float_wav(src, testsupport::make_song(spec));
    const bool ok = testsupport::ffmpeg_encode(src, dir.path() / "pcm16.wav", {"-c:a", "pcm_s16le"}) &&
                    testsupport::ffmpeg_encode(src, dir.path() / "song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}) &&
                    testsupport::ffmpeg_encode(src, dir.path() / "song.m4a", {"-c:a", "aac", "-b:a", "192k"}) &&
                    testsupport::ffmpeg_encode(src, dir.path() / "song.flac", {"-c:a", "flac"});
    if (!ok) {
      std::cerr << "could not encode the benchmark song\n";
      std::exit(1);
    }
    return true;
  }();
  (void)made;
  return dir.path();
}

void per_minute(benchmark::State& state) {
  state.counters["sec_per_audio_min"] =
      benchmark::Counter(kMinutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void decode(benchmark::State& state, const char* name) {
  const auto path = song_dir() / name;
  for (auto _ : state) {
    auto audio = engine::decoder::decode_file(path);
    if (!audio) {
      state.SkipWithError(audio.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(audio->mono.data());
  }
  per_minute(state);
}

void BM_DecodeWav16(benchmark::State& state) { decode(state, "pcm16.wav"); }
void BM_DecodeMp3(benchmark::State& state) { decode(state, "song.mp3"); }
void BM_DecodeM4a(benchmark::State& state) { decode(state, "song.m4a"); }
void BM_DecodeFlac(benchmark::State& state) { decode(state, "song.flac"); }

void BM_Resample(benchmark::State& state) {
  static const auto audio = engine::decoder::decode_file(song_dir() / "pcm16.wav");
  if (!audio) {
    state.SkipWithError(audio.error().text().c_str());
    return;
  }
  const auto target = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(audio->resample(target).mono.data());
  per_minute(state);
}

BENCHMARK(BM_DecodeWav16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeM4a)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample)->Arg(22050)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
