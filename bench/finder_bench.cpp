// The whole transition of two 4-minute songs whose tempos lie more than 2 %
// apart, so that B is time-stretched: the option search, the loudness
// match, the stretch, the bar alignment, the phrase anchor and the render,
// with the options the page sends by default (8 s, equal power in the
// Smooth style, beat snap, 15 s of lead-in and tail).  Both analyses are
// made once beforehand; times are per transition.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bench/bench_song.h"
#include "engine/engine.h"
#include "engine/mixing/finder.h"
#include "platform/dirs.h"
#include "tests/support/songs.h"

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

// The benchmark song (126 BPM) and a second one at 120 BPM in another key.
const engine::SongAnalysis& song(int which) {
  static const platform::ScopedTempDir dir("corvane-finder-bench-");
  static const engine::SongAnalysis a = analysed(bench::song_file("song.wav"));
  static const engine::SongAnalysis b = [] {
    testsupport::SongSpec spec;
    spec.bpm = 120.0;
    spec.seconds = bench::kMinutes * 60.0;
    spec.first_beat = 0.37;
    spec.tonic = 7;
    spec.seed = 11;
    spec.breakdowns = {{96.0, 112.0}};
    const auto path = dir.path() / "b.wav";
    testsupport::write_float_wav(path, testsupport::make_song(spec));
    return analysed(path);
  }();
  return which == 0 ? a : b;
}

CrossfadeConfig page_defaults() {
  CrossfadeConfig c;
  c.max_lead_secs = 15.0;
  c.fade_secs = 8.0;
  c.beat_snap = true;
  c.phrase_anchor = true;
  c.curve = engine::crossfade::kCurveEqualPower;
  c.eq = engine::crossfade::EqMode::with(engine::djstyles::DjStyle::Smooth);
  return c;
}

// state.range(0): 0 plays the 120 BPM song after the 126 BPM one (B sped
// up), 1 the other way round (B slowed down).
void BM_FindTransition(benchmark::State& state) {
  const auto& a = song(state.range(0) == 0 ? 0 : 1);
  const auto& b = song(state.range(0) == 0 ? 1 : 0);
  const CrossfadeConfig config = page_defaults();
  for (auto _ : state) benchmark::DoNotOptimize(engine::find_transition(a, b, config));
}
BENCHMARK(BM_FindTransition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TransitionOptions(benchmark::State& state) {
  const auto& a = song(0);
  const auto& b = song(1);
  for (auto _ : state) benchmark::DoNotOptimize(engine::find_transition_options_with_profile(a, b, 3, nullptr));
}
BENCHMARK(BM_TransitionOptions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
