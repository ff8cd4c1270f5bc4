// Tempo detection of the benchmark song, alone, in its two halves, and after
// decoding the song from float WAV and from 192 kb/s MP3 (decoding alone is
// in decoder_bench).  The counter sec_per_audio_min is the time taken per
// minute of audio, on one thread.
#include <benchmark/benchmark.h>

#include "bench/bench_song.h"
#include "engine/analysis/bpm.h"

namespace {

// The decoded float WAV, for the steps that start from samples.
const engine::AudioData& decoded() {
  static const engine::AudioData audio = bench::decode_song("song.wav");
  return audio;
}

void decode_and_tempo(benchmark::State& state, const char* name) {
  bench::decode_each(state, name, [](const engine::AudioData& audio) {
    benchmark::DoNotOptimize(engine::bpm::detect_bpm(audio.mono, audio.sample_rate));
  });
}

void BM_DecodeWavAndTempo(benchmark::State& state) { decode_and_tempo(state, "song.wav"); }
void BM_DecodeMp3AndTempo(benchmark::State& state) { decode_and_tempo(state, "song.mp3"); }

void BM_Tempo(benchmark::State& state) {
  const engine::AudioData& audio = decoded();
  engine::bpm::TempoEstimate e;
  for (auto _ : state) {
    e = engine::bpm::detect_bpm(audio.mono, audio.sample_rate);
    benchmark::DoNotOptimize(e);
  }
  bench::per_audio_minute(state);
  state.counters["bpm"] = e.bpm;
}

// The two halves of the tempo step: the onset envelopes and the search,
// refinement and tempo choice on them.
void BM_OnsetBands(benchmark::State& state) {
  const engine::AudioData& audio = decoded();
  for (auto _ : state) benchmark::DoNotOptimize(engine::bpm::onset_bands(audio.mono, audio.sample_rate));
  bench::per_audio_minute(state);
}

void BM_TempoFromBands(benchmark::State& state) {
  const engine::AudioData& audio = decoded();
  const engine::bpm::OnsetBands bands = engine::bpm::onset_bands(audio.mono, audio.sample_rate);
  for (auto _ : state) benchmark::DoNotOptimize(engine::bpm::tempo_from_bands(bands, audio.sample_rate));
  bench::per_audio_minute(state);
}

BENCHMARK(BM_Tempo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnsetBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TempoFromBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWavAndTempo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3AndTempo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
