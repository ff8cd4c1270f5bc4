// build_setlist_sequence over a set of five generated 4-minute library
// songs (44.1 kHz stereo, 118 to 134 BPM, each key its own): the whole
// command (five analyses, then the options of the four pairs), and the
// options job alone on the analyses made once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_command.h"
#include "desktop/commands/dispatch.h"
#include "desktop/commands/jobs.h"
#include "desktop/library/library.h"
#include "platform/dirs.h"
#include "platform/json.h"
#include "tests/support/songs.h"

namespace {

using desktop::commands::Answer;

constexpr int kSongs = 5;

struct Set {
  platform::ScopedTempDir dir{"corvane-bench-"};
  std::optional<desktop::SongLibrary> library;
  std::vector<std::int64_t> ids;
  std::vector<desktop::commands::SetlistSong> songs;
};

// The songs written as 32-bit float WAV files and added to a library of
// their own, made on first use; the program exits when that fails.
Set& the_set() {
  static Set* set = [] {
    auto* s = new Set;
    auto opened = desktop::SongLibrary::open((s->dir.path() / "library.db").string());
    if (!opened) {
      std::fprintf(stderr, "library: %s\n", opened.error().c_str());
      std::exit(1);
    }
    s->library.emplace(std::move(*opened));
    for (int i = 0; i < kSongs; ++i) {
      testsupport::SongSpec spec;
      spec.seconds = 240.0;
      spec.bpm = 118.0 + 4.0 * i;
      spec.tonic = (7 * i) % 12;
      spec.minor = i % 2 == 1;
      spec.first_beat = 0.1 * i;
      spec.drumless_intro = 8.0;
      spec.breakdowns = {{90.0 + 5.0 * i, 105.0 + 5.0 * i}, {170.0, 180.0}};
      spec.seed = static_cast<std::uint32_t>(i + 1);
      const auto path = s->dir.path() / ("song" + std::to_string(i) + ".wav");
      testsupport::write_float_wav(path, testsupport::make_song(spec));
      const std::string title = "Song " + std::to_string(i);
      auto id = s->library->add_song(desktop::NewSong{path.string(), title, spec.bpm, 0.9, "C major", "8B", 0.7, 240.0,
                                                      -9.0, "medium", "local", 2});
      if (!id) {
        std::fprintf(stderr, "add_song: %s\n", id.error().c_str());
        std::exit(1);
      }
      s->ids.push_back(*id);
      s->songs.push_back({path, *id, title});
    }
    return s;
  }();
  return *set;
}

void BM_BuildSetlistSequence(benchmark::State& state) {
  Set& set = the_set();
  desktop::commands::CommandHost host(set.library);
  const std::string args =
      platform::json::Json{{"songIds", set.ids}, {"profileId", nullptr}, {"maxOptionsPerPair", 3}}.dump();
  for (auto _ : state) {
    const Answer a = bench::call_command(host, "build_setlist_sequence", args);
    if (!a || a->size() != kSongs - 1) state.SkipWithError(a ? "wrong pair count" : a.error().c_str());
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_BuildSetlistSequence)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_SetlistOptionsJob(benchmark::State& state) {
  Set& set = the_set();
  std::vector<std::filesystem::path> paths;
  for (const auto& song : set.songs) paths.push_back(song.path);
  const auto analyses = desktop::commands::setlist_analyze_job(paths);
  if (!analyses) {
    state.SkipWithError(analyses.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto pairs = desktop::commands::setlist_options_job(std::nullopt, *analyses, set.songs, 3);
    benchmark::DoNotOptimize(pairs);
  }
}
BENCHMARK(BM_SetlistOptionsJob)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
