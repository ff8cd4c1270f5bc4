// The beat grid, bar energies, phrases and sections of a generated 4-minute
// stereo song at 44.1 kHz.  The counter sec_per_audio_min is the time taken
// per minute of audio.  BM_BuildBeatGrid makes its own onset envelope;
// BM_GridFromEnvelope is the grid alone, as the analysis runs it on the
// envelope the tempo detection already made.
#include <benchmark/benchmark.h>

#include "engine/audio_data.h"
#include "engine/beat_grid.h"
#include "engine/bpm.h"
#include "tests/support/songs.h"

namespace {

namespace bg = engine::beat_grid;

constexpr double kMinutes = 4.0;
constexpr double kBpm = 126.0;

const engine::AudioData& song() {
  static const engine::AudioData audio = [] {
    testsupport::SongSpec spec;
    spec.bpm = kBpm;
    spec.seconds = kMinutes * 60.0;
    spec.first_beat = 0.21;
    spec.drumless_intro = 8.0;
    spec.breakdowns = {{90.0, 105.0}, {180.0, 190.0}};
    return testsupport::to_audio(testsupport::make_song(spec));
  }();
  return audio;
}

const std::vector<float>& envelope() {
  static const std::vector<float> e = engine::bpm::onset_envelope(song().mono);
  return e;
}

const bg::BeatGrid& grid() {
  static const bg::BeatGrid g = bg::grid_from_envelope(envelope(), song().frames(), song().sample_rate, kBpm);
  return g;
}

void per_minute(benchmark::State& state) {
  state.counters["sec_per_audio_min"] =
      benchmark::Counter(kMinutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildBeatGrid(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(bg::build_beat_grid(a.mono, a.sample_rate, kBpm));
  per_minute(state);
}

void BM_GridFromEnvelope(benchmark::State& state) {
  const auto& a = song();
  const auto& e = envelope();
  for (auto _ : state) benchmark::DoNotOptimize(bg::grid_from_envelope(e, a.frames(), a.sample_rate, kBpm));
  per_minute(state);
}

void BM_PerBarEnergy(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(bg::per_bar_energy(a.mono, a.sample_rate, grid()));
  per_minute(state);
}

void BM_Phrases(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(bg::detect_phrases(a.mono, a.sample_rate, grid()));
  per_minute(state);
}

void BM_Sections(benchmark::State& state) {
  const auto& a = song();
  const auto phrases = bg::detect_phrases(a.mono, a.sample_rate, grid());
  for (auto _ : state) benchmark::DoNotOptimize(bg::detect_sections(a.mono, a.sample_rate, grid(), phrases));
  per_minute(state);
}

// As the analysis runs them: grid on the shared envelope, then phrases and
// sections.
void BM_GridPhrasesSections(benchmark::State& state) {
  const auto& a = song();
  const auto& e = envelope();
  for (auto _ : state) {
    const auto g = bg::grid_from_envelope(e, a.frames(), a.sample_rate, kBpm);
    const auto phrases = bg::detect_phrases(a.mono, a.sample_rate, g);
    benchmark::DoNotOptimize(bg::detect_sections(a.mono, a.sample_rate, g, phrases));
  }
  per_minute(state);
}

BENCHMARK(BM_BuildBeatGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFromEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerBarEnergy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phrases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPhrasesSections)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
