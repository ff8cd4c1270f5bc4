// The beat grid, bar energies, phrases and sections of the benchmark
// song.  The counter sec_per_audio_min is the time taken
// per minute of audio.  BM_BuildBeatGrid makes its own onset envelopes;
// BM_GridFromBands is the grid alone, as the analysis runs it on the
// envelopes the tempo detection already made.
#include <benchmark/benchmark.h>

#include "bench/bench_song.h"
#include "engine/analysis/audio_data.h"
#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/sections.h"

namespace {

namespace bg = engine::beat_grid;

const engine::AudioData& song() { return bench::song_audio(); }

const engine::bpm::OnsetBands& envelope() {
  static const engine::bpm::OnsetBands e = engine::bpm::onset_bands(song().mono, song().sample_rate);
  return e;
}

const bg::BeatGrid& grid() {
  static const bg::BeatGrid g = bg::grid_from_bands(song().mono, envelope(), song().sample_rate, bench::kBpm);
  return g;
}

void BM_BuildBeatGrid(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(bg::build_beat_grid(a.mono, a.sample_rate, bench::kBpm));
  bench::per_audio_minute(state);
}

void BM_GridFromBands(benchmark::State& state) {
  const auto& a = song();
  const auto& e = envelope();
  for (auto _ : state) benchmark::DoNotOptimize(bg::grid_from_bands(a.mono, e, a.sample_rate, bench::kBpm));
  bench::per_audio_minute(state);
}

void BM_PerBarEnergy(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(bg::per_bar_energy(a.mono, a.sample_rate, grid()));
  bench::per_audio_minute(state);
}

void BM_Phrases(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(bg::detect_phrases(a.mono, a.sample_rate, grid()));
  bench::per_audio_minute(state);
}

void BM_Sections(benchmark::State& state) {
  const auto& a = song();
  const auto phrases = bg::detect_phrases(a.mono, a.sample_rate, grid());
  for (auto _ : state) benchmark::DoNotOptimize(bg::detect_sections(a.mono, a.sample_rate, grid(), phrases));
  bench::per_audio_minute(state);
}

// As the analysis runs them: grid on the shared envelopes, then phrases and
// sections.
void BM_GridPhrasesSections(benchmark::State& state) {
  const auto& a = song();
  const auto& e = envelope();
  for (auto _ : state) {
    const auto g = bg::grid_from_bands(a.mono, e, a.sample_rate, bench::kBpm);
    const auto phrases = bg::detect_phrases(a.mono, a.sample_rate, g);
    benchmark::DoNotOptimize(bg::detect_sections(a.mono, a.sample_rate, g, phrases));
  }
  bench::per_audio_minute(state);
}

BENCHMARK(BM_BuildBeatGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFromBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerBarEnergy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phrases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPhrasesSections)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
