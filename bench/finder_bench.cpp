// The whole transition of two 4-minute songs whose tempos lie more than 2 %
// apart, so that B is time-stretched: the option search, the loudness
// match, the stretch, the bar alignment, the phrase anchor and the render,
// with the options the page sends by default (8 s, equal power in the
// Smooth style, beat snap, 15 s of lead-in and tail).  Both analyses are
// made once beforehand; times are per transition.  The Measured forms are
// handed each song's measures, made once as a slot makes them when a song
// is loaded; the plain forms measure both songs in every call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_song.h"
#include "desktop/commands/crossfade_options.h"
#include "engine/engine.h"
#include "engine/mixing/finder.h"
#include "engine/mixing/song_measures.h"

namespace {

using engine::crossfade::CrossfadeConfig;

engine::SongAnalysis analysed(const std::filesystem::path& path) {
  auto analysis = engine::analyze_song(path);
  if (!analysis) {
    std::fprintf(stderr, "analysis failed: %s\n", analysis.error().text().c_str());
    std::exit(1);
  }
  return std::move(*analysis);
}

// The benchmark song (126 BPM) and the second one at 120 BPM in another key,
// with their measures.
struct Measured {
  engine::SongAnalysis analysis;
  engine::SongMeasures measures;
};

const Measured& song(int which) {
  static const Measured a = [] {
    auto analysis = analysed(bench::song_file("song.wav"));
    auto measures = engine::measure_song(analysis);
    return Measured{std::move(analysis), std::move(measures)};
  }();
  static const Measured b = [] {
    auto analysis = analysed(bench::second_song_file());
    auto measures = engine::measure_song(analysis);
    return Measured{std::move(analysis), std::move(measures)};
  }();
  return which == 0 ? a : b;
}

// What the command layer makes of the options the page sends by default.
CrossfadeConfig page_defaults() { return desktop::commands::CrossfadeOptions{}.to_config(); }

// state.range(0): 0 plays the 120 BPM song after the 126 BPM one (B sped
// up), 1 the other way round (B slowed down).
const Measured& song_a(const benchmark::State& state) { return song(state.range(0) == 0 ? 0 : 1); }
const Measured& song_b(const benchmark::State& state) { return song(state.range(0) == 0 ? 1 : 0); }

void BM_FindTransition(benchmark::State& state) {
  const auto& a = song_a(state).analysis;
  const auto& b = song_b(state).analysis;
  const CrossfadeConfig config = page_defaults();
  for (auto _ : state) benchmark::DoNotOptimize(engine::find_transition(a, b, config));
}
BENCHMARK(BM_FindTransition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindTransitionMeasured(benchmark::State& state) {
  const Measured& a = song_a(state);
  const Measured& b = song_b(state);
  const CrossfadeConfig config = page_defaults();
  const engine::GivenMeasures given{&a.measures, &b.measures};
  for (auto _ : state) benchmark::DoNotOptimize(engine::find_transition(a.analysis, b.analysis, config, given));
}
BENCHMARK(BM_FindTransitionMeasured)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TransitionOptions(benchmark::State& state) {
  const auto& a = song(0).analysis;
  const auto& b = song(1).analysis;
  for (auto _ : state) benchmark::DoNotOptimize(engine::find_transition_options_with_profile(a, b, 3, nullptr));
}
BENCHMARK(BM_TransitionOptions)->Unit(benchmark::kMillisecond);

void BM_TransitionOptionsMeasured(benchmark::State& state) {
  const Measured& a = song(0);
  const Measured& b = song(1);
  const engine::GivenMeasures given{&a.measures, &b.measures};
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::find_transition_options_with_profile(a.analysis, b.analysis, 3, nullptr, given));
  }
}
BENCHMARK(BM_TransitionOptionsMeasured)->Unit(benchmark::kMicrosecond);

// What loading a song into a slot adds to its analysis.
void BM_MeasureSong(benchmark::State& state) {
  const auto& a = song(0).analysis;
  for (auto _ : state) benchmark::DoNotOptimize(engine::measure_song(a));
}
BENCHMARK(BM_MeasureSong)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
