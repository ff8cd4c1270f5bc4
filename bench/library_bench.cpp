// Song library queries on a library of 1,000 songs with 300 words each, and
// storing the 500 words of one song.  Words follow a Zipf law over a 5,000
// word vocabulary whose most common entries are the stop words, as in sung
// lyrics.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/library/library.h"
#include "engine/lyrics/rhyme.h"
#include "platform/dirs.h"

namespace {

constexpr int kSongs = 1000;
constexpr int kWordsPerSong = 300;
constexpr int kVocabulary = 5000;
constexpr int kStoredWords = 500;

const char* const kStop[] = {"the", "a",  "an", "is", "it", "and", "but", "to", "in", "of", "for",
                             "on",  "i",  "you", "me", "we", "my", "be",  "do", "no", "so", "up",
                             "if",  "or", "at", "by", "am", "as", "he",  "she", "us", "oh", "ah"};

// Pronounceable words from onset, vowel and coda parts, stop words first.
std::vector<std::string> vocabulary() {
  const char* onsets[] = {"", "b", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "w", "br", "st",
                          "tr", "ch", "sh", "fl", "gr"};
  const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ee", "oo", "ou", "ea", "igh", "ay"};
  const char* codas[] = {"", "n", "t", "d", "ng", "ll", "ss", "ck", "re", "ve", "me", "ght", "st", "rt", "ne"};
  std::vector<std::string> words(std::begin(kStop), std::end(kStop));
  for (const char* o1 : onsets) {
    for (const char* v1 : vowels) {
      for (const char* c1 : codas) {
        words.push_back(std::string(o1) + v1 + c1);
      }
    }
  }
  std::mt19937 random(11);
  while (words.size() < kVocabulary) {
    words.push_back(words[33 + random() % (words.size() - 33)] + words[33 + random() % (words.size() - 33)]);
  }
  words.resize(kVocabulary);
  return words;
}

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
    const auto words = vocabulary();
    std::vector<double> weights;
    for (int r = 0; r < kVocabulary; ++r) weights.push_back(1.0 / (r + 1));
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    std::mt19937 random(5);

    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* song = nullptr;
    sqlite3_stmt* word = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO songs (path, title, bpm, bpm_confidence, key_name, camelot, "
                             "key_confidence, duration_secs, lufs, energy) "
                             "VALUES (?1, ?1, 120, 1, 'C major', '8B', 1, 200, -9, 'medium')",
                             -1, &song, nullptr),
          db);
    check(sqlite3_prepare_v2(db,
                             "INSERT OR IGNORE INTO lyrics (song_id, word, start_secs, end_secs, confidence, "
                             "rime_key) VALUES (?1, ?2, ?3, ?4, 0.9, ?5)",
                             -1, &word, nullptr),
          db);
    for (int s = 0; s < kSongs; ++s) {
      const std::string name = "/music/song" + std::to_string(s) + ".mp3";
      sqlite3_bind_text(song, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(song), db);
      sqlite3_reset(song);
      const auto id = sqlite3_last_insert_rowid(db);
      for (int w = 0; w < kWordsPerSong; ++w) {
        const std::string& text = words[zipf(random)];
        const std::string key = engine::rhyme::rime_key(text);
        sqlite3_bind_int64(word, 1, id);
        sqlite3_bind_text(word, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(word, 3, 0.6 * w);
        sqlite3_bind_double(word, 4, 0.6 * w + 0.4);
        sqlite3_bind_text(word, 5, key.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(word), db);
        sqlite3_reset(word);
      }
    }
    sqlite3_finalize(song);
    sqlite3_finalize(word);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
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
  const auto words = vocabulary();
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
