// Key detection, loudness and the waveform overview on a generated 4-minute
// stereo song at 44.1 kHz.  The counter sec_per_audio_min is the time taken
// per minute of audio.
#include <benchmark/benchmark.h>

#include "engine/audio_data.h"
#include "engine/key.h"
#include "engine/normalize.h"
#include "engine/waveform.h"
#include "tests/support/songs.h"

namespace {

constexpr double kMinutes = 4.0;

const engine::AudioData& song() {
  static const engine::AudioData audio = [] {
    testsupport::SongSpec spec;
    spec.seconds = kMinutes * 60.0;
    spec.tonic = 9;
    spec.drumless_intro = 8.0;
    spec.breakdowns = {{90.0, 105.0}};
    return testsupport::to_audio(testsupport::make_song(spec));
  }();
  return audio;
}

void per_minute(benchmark::State& state) {
  state.counters["sec_per_audio_min"] =
      benchmark::Counter(kMinutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Key(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(engine::key::detect_key(a.mono, a.sample_rate));
  per_minute(state);
}

void BM_Loudness(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(engine::normalize::measure_loudness(a.mono));
  per_minute(state);
}

void BM_KeyAndLoudness(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::key::detect_key(a.mono, a.sample_rate));
    benchmark::DoNotOptimize(engine::normalize::measure_loudness(a.mono));
  }
  per_minute(state);
}

void BM_WaveformOverview(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(engine::waveform::generate_overview(a.mono, a.sample_rate, 96));
  per_minute(state);
}

BENCHMARK(BM_Key)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loudness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyAndLoudness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveformOverview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
