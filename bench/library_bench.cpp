// Song library queries on a library of 1,000 songs with 300 words each, and
// storing the 500 words of one song.  Words follow a Zipf law over a 5,000
// word vocabulary whose most common entries are the stop words, as in sung
// lyrics.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_library.h"
#include "desktop/library/library.h"
#include "platform/dirs.h"

namespace {

constexpr int kSongs = 1000;
constexpr int kWordsPerSong = 300;
constexpr int kStoredWords = 500;

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// The library, built once per run with one transaction of direct inserts
// (the same rows store_lyrics would write).
struct BenchLibrary {
  platform::ScopedTempDir dir{"corvane-library-bench-"};
  std::string path = (dir.path() / "library.db").string();
  desktop::SongLibrary library = desktop::SongLibrary::open(path).value();
  std::int64_t scratch_song = 0;

  BenchLibrary() {
    bench::fill_library(path, kSongs, kWordsPerSong, [](int s) { return "/music/song" + std::to_string(s) + ".mp3"; });
    scratch_song = library.ghost_add_sample("/music/scratch.wav", "scratch", 1.0, 2).value();
  }
};

BenchLibrary& bench_library() {
  static BenchLibrary library;
  return library;
}

void BM_FindWordMatches(benchmark::State& state) {
  auto& lib = bench_library();
  std::int64_t source = 1;
  std::size_t results = 0;
  for (auto _ : state) {
    auto matches = lib.library.find_word_matches(source);
    if (!matches) state.SkipWithError(matches.error().c_str());
    results += matches->size();
    source = source % 97 + 1;
  }
  benchmark::DoNotOptimize(results);
}
BENCHMARK(BM_FindWordMatches)->Unit(benchmark::kMillisecond);

void BM_FindSongsWithRhymeMatches(benchmark::State& state) {
  auto& lib = bench_library();
  std::int64_t source = 1;
  std::size_t results = 0;
  for (auto _ : state) {
    auto matches = lib.library.find_songs_with_rhyme_matches(source);
    if (!matches) state.SkipWithError(matches.error().c_str());
    results += matches->size();
    source = source % 97 + 1;
  }
  benchmark::DoNotOptimize(results);
}
BENCHMARK(BM_FindSongsWithRhymeMatches)->Unit(benchmark::kMillisecond);

void BM_FindRhymeMatches(benchmark::State& state) {
  auto& lib = bench_library();
  for (auto _ : state) {
    auto hits = lib.library.find_rhyme_matches("tonight", std::nullopt, 40);
    if (!hits) state.SkipWithError(hits.error().c_str());
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_FindRhymeMatches)->Unit(benchmark::kMillisecond);

// Every component that writes on its own (watch folder, imports, cover art)
// opens a handle first, on an up-to-date file.
void BM_OpenUpToDate(benchmark::State& state) {
  auto& lib = bench_library();
  for (auto _ : state) {
    auto opened = desktop::SongLibrary::open(lib.path);
    if (!opened) state.SkipWithError(opened.error().c_str());
  }
}
BENCHMARK(BM_OpenUpToDate)->Unit(benchmark::kMillisecond);

std::vector<desktop::TimestampedWordData> lyrics_of(int count) {
  const auto words = bench::vocabulary();
  std::vector<desktop::TimestampedWordData> lyrics;
  for (int w = 0; w < count; ++w) lyrics.push_back({words[(w * 37) % words.size()], 0.5 * w, 0.5 * w + 0.3, 0.9});
  return lyrics;
}

// Replacing the 500 words of one song in the full library: its old and new
// words touch pages all over the word and rhyme indexes.
void BM_StoreLyrics500(benchmark::State& state) {
  auto& lib = bench_library();
  const auto lyrics = lyrics_of(kStoredWords);
  for (auto _ : state) {
    auto stored = lib.library.store_lyrics(lib.scratch_song, lyrics);
    if (!stored) state.SkipWithError(stored.error().c_str());
  }
}
BENCHMARK(BM_StoreLyrics500)->Unit(benchmark::kMillisecond);

// The same in a library holding only that song.
void BM_StoreLyrics500SmallLibrary(benchmark::State& state) {
  platform::ScopedTempDir dir{"corvane-library-bench-"};
  const auto library = desktop::SongLibrary::open((dir.path() / "library.db").string()).value();
  const auto song = library.ghost_add_sample("/music/only.wav", "only", 1.0, 2).value();
  const auto lyrics = lyrics_of(kStoredWords);
  for (auto _ : state) {
    auto stored = library.store_lyrics(song, lyrics);
    if (!stored) state.SkipWithError(stored.error().c_str());
  }
}
BENCHMARK(BM_StoreLyrics500SmallLibrary)->Unit(benchmark::kMillisecond);

// The first open of a file whose 300,000 rhyme keys an earlier writer set to
// the words themselves: every key is recomputed, once.  Runs last, since it
// rewrites the keys (to the values they had).
void BM_FirstOpenRepairsOldKeys(benchmark::State& state) {
  auto& lib = bench_library();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = nullptr;
    check(sqlite3_open(lib.path.c_str(), &db), db);
    check(sqlite3_exec(db, "UPDATE lyrics SET rime_key = LOWER(word); PRAGMA user_version = 0", nullptr, nullptr,
                       nullptr),
          db);
    sqlite3_close(db);
    state.ResumeTiming();
    auto opened = desktop::SongLibrary::open(lib.path);
    if (!opened) state.SkipWithError(opened.error().c_str());
  }
}
BENCHMARK(BM_FirstOpenRepairsOldKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
