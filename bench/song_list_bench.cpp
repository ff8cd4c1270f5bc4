// The song list's read: library_list through the command layer, as the page
// sends it every 3 s while its list is on screen and whenever the window
// gains focus, on libraries of 326 songs (a DJ's library seen in use) and
// of 1,000 and 10,000 songs of 300 words each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_command.h"
#include "bench/bench_library.h"
#include "desktop/commands/dispatch.h"
#include "desktop/library/library.h"
#include "platform/dirs.h"

namespace {

constexpr int kWordsPerSong = 300;

struct ListLibrary {
  platform::ScopedTempDir dir{"corvane-song-list-bench-"};
  std::optional<desktop::commands::CommandHost> host;

  explicit ListLibrary(int songs) {
    const std::string path = (dir.path() / "library.db").string();
    auto opened = desktop::SongLibrary::open(path);
    if (!opened) {
      std::fprintf(stderr, "song list bench: %s\n", opened.error().c_str());
      std::exit(1);
    }
    bench::fill_library(path, songs, kWordsPerSong, [](int s) { return "/music/song" + std::to_string(s) + ".mp3"; });
    host.emplace(std::move(*opened));
  }
};

desktop::commands::CommandHost& host_with(int songs) {
  static std::map<int, std::unique_ptr<ListLibrary>> libraries;
  auto& library = libraries[songs];
  if (!library) library = std::make_unique<ListLibrary>(songs);
  return *library->host;
}

void BM_LibraryList(benchmark::State& state) {
  auto& host = host_with(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto listed = bench::call_command(host, "library_list", "{}");
    if (!listed || listed->size() != static_cast<std::size_t>(state.range(0))) {
      std::fprintf(stderr, "song list bench: unexpected answer\n");
      std::exit(1);
    }
    bytes = listed->dump().size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibraryList)->Arg(326)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
