// Decoding and resampling of the benchmark song, as 16-bit WAV, 192 kb/s MP3, AAC in M4A and FLAC.  The counter
// sec_per_audio_min is the time taken per minute of audio.
#include <benchmark/benchmark.h>

#include "bench/bench_song.h"
#include "engine/analysis/audio_data.h"

namespace {

void decode(benchmark::State& state, const char* name) {
  bench::decode_each(state, name, [](const engine::AudioData& audio) { benchmark::DoNotOptimize(audio.mono.data()); });
}

void BM_DecodeWav16(benchmark::State& state) { decode(state, "pcm16.wav"); }
void BM_DecodeMp3(benchmark::State& state) { decode(state, "song.mp3"); }
void BM_DecodeM4a(benchmark::State& state) { decode(state, "song.m4a"); }
void BM_DecodeFlac(benchmark::State& state) { decode(state, "song.flac"); }

void BM_Resample(benchmark::State& state) {
  static const engine::AudioData audio = bench::decode_song("pcm16.wav");
  const auto target = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(audio.resample(target).mono.data());
  bench::per_audio_minute(state);
}

BENCHMARK(BM_DecodeWav16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeM4a)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample)->Arg(22050)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
