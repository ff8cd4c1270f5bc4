// The song list's read: library_list through the command layer to the
// answer's text, as the page sends it every 3 s while its list is on screen
// and whenever the window gains focus, on libraries of 326 songs (a DJ's
// library seen in use) and of 1,000 and 10,000 songs of 300 words each.
// BM_Sqlite3Json is the reference: the sqlite3 program reading the same
// rows of the same file and printing them as JSON (sqlite3 -json), its
// start included; without the program it says so.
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
#include "platform/json.h"
#include "platform/process.h"

namespace {

constexpr int kWordsPerSong = 300;

// The library's own query of the song list.
constexpr const char* kListQuery =
    "SELECT id, path, title, bpm, bpm_confidence, key_name, camelot, key_confidence, duration_secs, "
    "lufs, energy, source, channels, date_added, COALESCE(artwork_url, '') AS artwork_url "
    "FROM songs ORDER BY date_added DESC, id DESC";

struct ListLibrary {
  platform::ScopedTempDir dir{"corvane-song-list-bench-"};
  std::string path;
  std::optional<desktop::commands::CommandHost> host;

  explicit ListLibrary(int songs) : path((dir.path() / "library.db").string()) {
    auto opened = desktop::SongLibrary::open(path);
    if (!opened) {
      std::fprintf(stderr, "song list bench: %s\n", opened.error().c_str());
      std::exit(1);
    }
    bench::fill_library(path, songs, kWordsPerSong, [](int s) { return "/music/song" + std::to_string(s) + ".mp3"; });
    host.emplace(std::move(*opened));
  }
};

ListLibrary& library_of(int songs) {
  static std::map<int, std::unique_ptr<ListLibrary>> libraries;
  auto& library = libraries[songs];
  if (!library) library = std::make_unique<ListLibrary>(songs);
  return *library;
}

// The answer's text, as the shell writes it for the page.
std::string list_text(desktop::commands::CommandHost& host) {
  const auto listed = bench::call_command(host, "library_list", "{}");
  if (!listed) {
    std::fprintf(stderr, "song list bench: %s\n", listed.error().c_str());
    std::exit(1);
  }
  return platform::json::dump(*listed);
}

void BM_LibraryList(benchmark::State& state) {
  auto& host = *library_of(static_cast<int>(state.range(0))).host;
  const auto parsed = platform::json::parse(list_text(host));
  if (!parsed || parsed->size() != static_cast<std::size_t>(state.range(0))) {
    std::fprintf(stderr, "song list bench: unexpected answer\n");
    std::exit(1);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = list_text(host);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibraryList)->Arg(326)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Json(benchmark::State& state) {
  const auto& library = library_of(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto r = platform::run_process({"sqlite3", "-json", "-readonly", library.path, kListQuery});
    if (!r || !r->success()) {
      state.SkipWithError("the sqlite3 program is missing or failed");
      return;
    }
    bytes = r->stdout_text.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Sqlite3Json)->Arg(326)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
