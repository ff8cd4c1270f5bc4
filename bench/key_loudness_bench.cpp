// Key detection, loudness and the waveform overview on the benchmark
// song.  The counter sec_per_audio_min is the time taken
// per minute of audio.
#include <benchmark/benchmark.h>

#include "bench/bench_song.h"
#include "engine/analysis/audio_data.h"
#include "engine/analysis/key.h"
#include "engine/analysis/normalize.h"
#include "engine/analysis/waveform.h"

namespace {

const engine::AudioData& song() { return bench::song_audio(); }

void BM_Key(benchmark::State& state) {
  // The song is fetched before the loop, so the cost of getting it stays out of the measured time.
  const auto& a = song();
  // DoNotOptimize keeps the compiler from dropping a detection whose result nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(engine::key::detect_key(a.mono, a.sample_rate));
  // Called after the loop, when the number of iterations run is known.
  bench::per_audio_minute(state);
}

void BM_Loudness(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(engine::normalize::measure_loudness(a.mono));
  bench::per_audio_minute(state);
}

// One iteration runs both measurements in turn on the same samples, so its time can be set against
// the sum of the two separate benchmarks.
void BM_KeyAndLoudness(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::key::detect_key(a.mono, a.sample_rate));
    benchmark::DoNotOptimize(engine::normalize::measure_loudness(a.mono));
  }
  bench::per_audio_minute(state);
}

void BM_WaveformOverview(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(engine::waveform::generate_overview(a.mono, a.sample_rate, 96));
  bench::per_audio_minute(state);
}

BENCHMARK(BM_Key)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loudness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyAndLoudness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveformOverview)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies the main function that runs the four benchmarks registered above, or those picked with
// --benchmark_filter.
BENCHMARK_MAIN();
