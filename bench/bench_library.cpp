/*
 * Fills a song library with generated lyrics. fill_library draws words from vocabulary by rank and
 * stores each song row first, then its lyric rows under the id SQLite gave that song, through two
 * prepared statements on one connection. The tables must already exist, since nothing here creates
 * them. Failures to open, prepare, step or execute go through check, which ends the program.
 */
#include "bench/bench_library.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/lyrics/rhyme.h"

namespace bench {

namespace {

const char* const kStop[] = {"the", "a",  "an",  "is", "it", "and", "but", "to",  "in", "of", "for",
                             "on",  "i",  "you", "me", "we", "my",  "be",  "do",  "no", "so", "up",
                             "if",  "or", "at",  "by", "am", "as",  "he",  "she", "us", "oh", "ah"};

// SQLITE_DONE counts as success because sqlite3_step returns it for a finished insert.
void check(int rc, sqlite3* db) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "library bench: %s\n", sqlite3_errmsg(db));
  std::exit(1);
}

}  // namespace

std::vector<std::string> vocabulary() {
  const char* onsets[] = {"",  "b", "d", "f", "g",  "h",  "k",  "l",  "m",  "n",  "p",
                          "r", "s", "t", "w", "br", "st", "tr", "ch", "sh", "fl", "gr"};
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
  // 22 onsets x 12 vowels x 15 codas give 3,960 words, 3,993 with the stop words, so 1,007
  // compounds are still needed. The fixed seed repeats the same random sequence in each run.
  std::mt19937 random(11);
  while (words.size() < kVocabulary) {
    // Index 33 skips the stop words. The pool grows while it is drawn from, so a compound can
    // itself contain earlier compounds.
    words.push_back(words[33 + random() % (words.size() - 33)] + words[33 + random() % (words.size() - 33)]);
  }
  words.resize(kVocabulary);
  return words;
}

void fill_library(const std::string& db_path, int songs, int words_per_song,
                  const std::function<std::string(int)>& path_of) {
  const auto words = vocabulary();
  std::vector<double> weights;
  // Rank r weighs 1/(r + 1): "the" 1, "a" 1/2, the tenth word 1/10. The distribution normalizes
  // the weights, so "the" takes about 11 % of the draws.
  for (int r = 0; r < kVocabulary; ++r) weights.push_back(1.0 / (r + 1));
  std::discrete_distribution<int> zipf(weights.begin(), weights.end());
  std::mt19937 random(5);

  sqlite3* db = nullptr;
  check(sqlite3_open(db_path.c_str(), &db), db);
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
  for (int s = 0; s < songs; ++s) {
    const std::string name = path_of(s);
    sqlite3_bind_text(song, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(song), db);
    sqlite3_reset(song);
    // Read before the lyric inserts, which can change the connection's last rowid.
    const auto id = sqlite3_last_insert_rowid(db);
    for (int w = 0; w < words_per_song; ++w) {
      const std::string& text = words[zipf(random)];
      const std::string key = engine::rhyme::rime_key(text);
      sqlite3_bind_int64(word, 1, id);
      sqlite3_bind_text(word, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      // Word 10 runs from 6.0 to 6.4 s, which leaves a gap of 0.2 s before word 11.
      sqlite3_bind_double(word, 3, 0.6 * w);
      sqlite3_bind_double(word, 4, 0.6 * w + 0.4);
      sqlite3_bind_text(word, 5, key.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(word), db);
      // A stepped statement must be reset before it can be bound again.
      sqlite3_reset(word);
    }
  }
  // sqlite3_close refuses a connection that still has unfinalized statements.
  sqlite3_finalize(song);
  sqlite3_finalize(word);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

void exec_sql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  check(sqlite3_open(db_path.c_str(), &db), db);
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

}  // namespace bench
