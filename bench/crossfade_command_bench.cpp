// generate_crossfade as the page calls it with its default options, through
// dispatch and the task runtime, answered with its figures and kept as the
// last crossfade: the benchmark song (126 BPM) in slot "a" and the second
// song (120 BPM, so B is stretched) in slot "b", both loaded once by
// analyze_song.  Arg 1 renders from the slots as analyze_song fills them
// (with each song's measures, so the first render after a load is as fast
// as every later one); Arg 0 from the same analyses in slots without
// measures, so that every render measures both songs itself.  Times are
// per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_command.h"
#include "bench/bench_song.h"
#include "desktop/commands/app_state.h"
#include "desktop/commands/dispatch.h"

namespace {

using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;

// The host with both songs loaded, and the slots' songs as analyze_song
// left them.
struct Loaded {
  CommandHost host{std::nullopt};
  desktop::commands::SlotSong a, b;
};

void load(Loaded& l) {
  for (auto [path, slot] : {std::pair{bench::song_file("song.wav"), "a"}, std::pair{bench::second_song_file(), "b"}}) {
    const Answer a = bench::call_command(l.host, "analyze_song", Json{{"path", path.string()}, {"slot", slot}}.dump());
    if (!a) {
      std::fprintf(stderr, "analyze_song failed: %s\n", a.error().c_str());
      std::exit(1);
    }
  }
  l.a = *l.host.state().slot_a.lock_safe();
  l.b = *l.host.state().slot_b.lock_safe();
}

Loaded& loaded() {
  static Loaded l;
  static const bool once = (load(l), true);
  (void)once;
  return l;
}

void BM_GenerateCrossfade(benchmark::State& state) {
  Loaded& l = loaded();
  const bool measured = state.range(0) == 1;
  store_analysis(l.host.state().slot_a, l.a.analysis, measured ? l.a.measures : nullptr);
  store_analysis(l.host.state().slot_b, l.b.analysis, measured ? l.b.measures : nullptr);
  for (auto _ : state) {
    const Answer a = bench::call_command(l.host, "generate_crossfade", R"({"options":{}})");
    if (!a) {
      state.SkipWithError(a.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_GenerateCrossfade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
