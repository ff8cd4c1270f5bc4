// The beat grid, bar energies, phrases and sections of the benchmark
// song.  The counter sec_per_audio_min is the time taken per minute of
// audio.
#include <benchmark/benchmark.h>

#include "bench/bench_song.h"
#include "engine/analysis/audio_data.h"
#include "engine/analysis/beat_grid.h"
#include "engine/analysis/sections.h"

namespace {

namespace bg = engine::beat_grid;

const engine::AudioData& song() { return bench::song_audio(); }

// One grid, built on first use from the known tempo and then shared, so that the energy, phrase
// and section benchmarks work on the same bars.
const bg::BeatGrid& grid() {
  static const bg::BeatGrid g = bg::build_beat_grid(song().mono, song().sample_rate, bench::kBpm);
  return g;
}

void BM_BuildBeatGrid(benchmark::State& state) {
  const auto& a = song();
  // Calls build_beat_grid directly, since grid() would return the stored result and leave nothing
  // to time. DoNotOptimize keeps the otherwise unused result from being optimized away.
  for (auto _ : state) benchmark::DoNotOptimize(bg::build_beat_grid(a.mono, a.sample_rate, bench::kBpm));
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
  // An input of detect_sections, computed before the loop so that its cost stays out of the
  // section timing.
  const auto phrases = bg::detect_phrases(a.mono, a.sample_rate, grid());
  for (auto _ : state) benchmark::DoNotOptimize(bg::detect_sections(a.mono, a.sample_rate, grid(), phrases));
  bench::per_audio_minute(state);
}

// As the analysis runs them: the grid, then phrases and sections.
void BM_GridPhrasesSections(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) {
    // Grid and phrases are made anew in each iteration, so the time covers all three steps. The
    // tempo is passed in as kBpm, so finding it is not part of the figure.
    const auto g = bg::grid_from_bands(a.mono, a.sample_rate, bench::kBpm);
    const auto phrases = bg::detect_phrases(a.mono, a.sample_rate, g);
    benchmark::DoNotOptimize(bg::detect_sections(a.mono, a.sample_rate, g, phrases));
  }
  bench::per_audio_minute(state);
}

BENCHMARK(BM_BuildBeatGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerBarEnergy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phrases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPhrasesSections)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
