// Pruning the songs whose files are gone: library_prune_missing through the
// command layer on libraries of 1,000 and 10,000 songs of 300 words each,
// every tenth song's file gone, paired with its floor: the same deletes made
// by the sqlite3 program in one transaction on a copy of the same file.
// Each iteration works on a fresh copy of the library; the copy is made
// outside the timing.  Besides the wall time, cpu_s is the processor time an
// iteration used (this process's for the prune, the sqlite3 program's for
// the floor), which a loaded machine stretches less.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_command.h"
#include "bench/bench_library.h"
#include "bench/bench_song.h"
#include "desktop/commands/dispatch.h"
#include "desktop/library/library.h"
#include "platform/dirs.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWordsPerSong = 300;
constexpr int kMissingEvery = 10;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "prune bench: %s\n", why.c_str());
  std::exit(1);
}

// A library whose song s has a file in music/ unless s is a multiple of
// kMissingEvery, written once per size and copied for every iteration.
struct PruneLibrary {
  platform::ScopedTempDir dir{"corvane-prune-bench-"};
  std::string master = (dir.path() / "master.db").string();
  std::string work = (dir.path() / "work.db").string();
  int songs = 0;
  std::vector<std::int64_t> missing;  // ids of the songs whose files are gone, newest first

  explicit PruneLibrary(int count) : songs(count) {
    const fs::path music = dir.path() / "music";
    fs::create_directory(music);
    auto path_of = [&](int s) { return (music / ("song" + std::to_string(s) + ".mp3")).string(); };
    if (auto opened = desktop::SongLibrary::open(master); !opened) fail(opened.error());
    bench::fill_library(master, songs, kWordsPerSong, path_of);
    for (int s = songs - 1; s >= 0; --s) {
      if (s % kMissingEvery == 0) {
        missing.push_back(s + 1);
      } else {
        std::ofstream(path_of(s)) << "x";
      }
    }
  }

  // A fresh copy of the library at work.
  const std::string& fresh_copy() const {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work + suffix);
    fs::copy_file(master, work);
    return work;
  }

  std::int64_t kept() const { return songs - static_cast<std::int64_t>(missing.size()); }
};

const PruneLibrary& prune_library(int songs) {
  static std::map<int, std::unique_ptr<PruneLibrary>> libraries;
  auto& library = libraries[songs];
  if (!library) library = std::make_unique<PruneLibrary>(songs);
  return *library;
}

void BM_PruneMissing(benchmark::State& state) {
  const auto& lib = prune_library(static_cast<int>(state.range(0)));
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto library = desktop::SongLibrary::open(lib.fresh_copy());
    if (!library) fail(library.error());
    std::optional<desktop::commands::CommandHost> host(std::in_place, std::move(*library));
    const double cpu_before = bench::cpu_seconds(RUSAGE_SELF);
    state.ResumeTiming();
    const auto pruned = bench::call_command(*host, "library_prune_missing", "{}");
    state.PauseTiming();
    cpu += bench::cpu_seconds(RUSAGE_SELF) - cpu_before;
    if (!pruned) fail(pruned.error());
    if ((*pruned)["removed"] != lib.missing.size() || (*pruned)["kept"] != lib.kept()) {
      fail("unexpected answer " + pruned->dump().substr(0, 200));
    }
    host.reset();
    state.ResumeTiming();
  }
  state.counters["removed"] = static_cast<double>(lib.missing.size());
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

// The floor: the same deletes, newest first, in one transaction of the
// sqlite3 program (foreign keys on, so the words go by the cascade), started
// and run to its end.
void BM_SqliteOneTransaction(benchmark::State& state) {
  const auto& lib = prune_library(static_cast<int>(state.range(0)));
  std::string sql = "PRAGMA foreign_keys=ON; BEGIN IMMEDIATE;";
  for (std::int64_t id : lib.missing) sql += " DELETE FROM songs WHERE id = " + std::to_string(id) + ";";
  sql += " COMMIT; SELECT COUNT(*) FROM songs; SELECT COUNT(*) FROM lyrics;";
  const std::string expected = std::to_string(lib.kept()) + "\n" + std::to_string(lib.kept() * kWordsPerSong) + "\n";
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string& work = lib.fresh_copy();
    const double cpu_before = bench::cpu_seconds(RUSAGE_CHILDREN);
    state.ResumeTiming();
    const auto run = platform::run_process({"sqlite3", "-bail", work, sql});
    state.PauseTiming();
    cpu += bench::cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
    if (!run) fail(run.error());
    if (!run->success() || run->stdout_text != expected) fail("sqlite3: " + run->stdout_text + run->stderr_text);
    state.ResumeTiming();
  }
  state.counters["removed"] = static_cast<double>(lib.missing.size());
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

// Paired by size, so each prune runs next to its floor.
BENCHMARK(BM_PruneMissing)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SqliteOneTransaction)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PruneMissing)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SqliteOneTransaction)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
