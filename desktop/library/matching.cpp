// Word and rhyme matching across the stored lyrics.  The word ranking and
// every pair list are done by SQL statements; this file binds, steps, maps
// rows and adds the score.  The rhyme ranking counts its pairs in C++
// (library_rhyme_ranking).  Word matches leave out a fixed list of very
// common words and compare lower(word) on both sides; rhyme matches compare
// rime_key columns.
#include <array>

#include "desktop/library/connection.h"
#include "desktop/library/library.h"
#include "desktop/library/rhyme_ranking.h"
#include "desktop/library/rows.h"
#include "engine/lyrics/rhyme.h"
#include "platform/unicode.h"

namespace desktop {

namespace {

constexpr std::array<std::string_view, 33> kStopWords = {
    "the", "a",  "an", "is", "it", "and", "but", "to", "in", "of", "for", "on", "i",   "you", "me", "we", "my",
    "be",  "do", "no", "so", "up", "if",  "or",  "at", "by", "am", "as",  "he", "she", "us",  "oh", "ah"};

// The word song query orders by the same weights, written into its SQL.
constexpr std::int64_t kExactPairWeight = 10;
constexpr std::int64_t kExactWordWeight = 5;

constexpr std::string_view kQueryError = "Query error: ";

// "?,?,…" for the stop list, bound after the numbered parameters.
std::string stop_placeholders() {
  std::string list;
  for (std::size_t i = 0; i < kStopWords.size(); ++i) list += i == 0 ? "?" : ",?";
  return list;
}

// Pairs are counted without forming them: the source's words are grouped
// first, so the stored copies of one word in another song make n × copies
// pairs, where n is how often the source sings it.  COUNT(*) over the pair
// join gives the same number; songs are joined only once they are counted.
std::string word_song_query() {
  return "WITH src AS MATERIALIZED ("
         "SELECT LOWER(word) AS w, COUNT(*) AS n FROM lyrics "
         "WHERE song_id = ?1 AND LOWER(word) NOT IN (" +
         stop_placeholders() +
         ") GROUP BY LOWER(word)), "
         "per_word AS ("
         "SELECT m.song_id AS song_id, src.n * COUNT(*) AS pairs "
         "FROM src JOIN lyrics m ON LOWER(m.word) = src.w AND m.song_id <> ?1 "
         "GROUP BY src.w, m.song_id), "
         "per_song AS ("
         "SELECT song_id, SUM(pairs) AS match_count, COUNT(*) AS unique_words FROM per_word GROUP BY song_id) "
         "SELECT p.song_id, " +
         std::string(library_rows::kSongColumns) +
         ", p.match_count, p.unique_words "
         "FROM per_song p JOIN songs s ON s.id = p.song_id "
         "ORDER BY (p.match_count * 10 + p.unique_words * 5) DESC, p.song_id "
         "LIMIT 20";
}

std::string word_pair_query() {
  return "SELECT LOWER(src.word), src.start_secs, m.start_secs "
         "FROM lyrics src "
         "JOIN lyrics m ON LOWER(m.word) = LOWER(src.word) AND m.song_id = ?1 "
         "WHERE src.song_id = ?2 AND LOWER(src.word) NOT IN (" +
         stop_placeholders() +
         ") "
         "ORDER BY src.start_secs, src.id, m.id";
}

constexpr const char* kRhymePairQuery =
    "SELECT LOWER(src.word), src.start_secs, LOWER(m.word), m.start_secs "
    "FROM lyrics src "
    "JOIN lyrics m ON m.rime_key = src.rime_key AND m.song_id = ?1 "
    "AND LOWER(m.word) <> LOWER(src.word) "
    "WHERE src.song_id = ?2 AND LENGTH(src.rime_key) >= 2 "
    "ORDER BY src.start_secs, src.id, m.id "
    "LIMIT 50";

constexpr const char* kRhymeHitQuery =
    "SELECT l.song_id, s.title, l.word, l.start_secs "
    "FROM lyrics l JOIN songs s ON s.id = l.song_id "
    "WHERE l.rime_key = ?1 AND l.song_id <> ?2 AND LOWER(l.word) <> ?3 "
    "ORDER BY l.song_id, l.start_secs, l.id "
    "LIMIT ?4";

bool bind_stop_words(sqlite::Statement& stmt, int first) {
  for (std::size_t i = 0; i < kStopWords.size(); ++i) {
    if (!stmt.bind(first + static_cast<int>(i), kStopWords[i])) return false;
  }
  return true;
}

// A song row of a ranking query: the song at columns 1 … 15 and two counts.
struct RankedSong {
  LibrarySong song;
  std::int64_t first_count;
  std::int64_t second_count;
};

std::expected<std::vector<RankedSong>, std::string> read_ranked(sqlite::Statement& stmt) {
  std::vector<RankedSong> ranked;
  auto rows = stmt.each_row([&](const sqlite::Statement& row) {
    auto song = library_rows::song(row, 1);
    auto first = library_rows::integer(row, 16);
    auto second = library_rows::integer(row, 17);
    if (song && first && second) ranked.push_back({std::move(*song), *first, *second});
  });
  if (!rows) return std::unexpected(std::string(kQueryError) + rows.error());
  return ranked;
}

// Which words of the source song and one matched song pair up: the same
// word, or rhyming words that differ.
enum class Pairing { Exact, Rhyme };

// The pairs of the source song with one matched song: all exact pairs but
// the stop words' (word_pair_query, whose rows are the word and the two
// times), or the first rhyme pairs (kRhymePairQuery, whose rows hold the
// matched word between the two times).
std::expected<std::vector<WordPairMatch>, std::string> pairs_with(const sqlite::Connection& db, Pairing pairing,
                                                                  std::int64_t matched_id, std::int64_t source_id) {
  const bool rhyme = pairing == Pairing::Rhyme;
  auto stmt = sqlite::Statement::prepare(db, rhyme ? std::string(kRhymePairQuery) : word_pair_query());
  if (!stmt) return std::unexpected(std::string(kQueryError) + stmt.error());
  if (!stmt->bind(1, matched_id) || !stmt->bind(2, source_id) || (!rhyme && !bind_stop_words(*stmt, 3))) {
    return std::unexpected(std::string(kQueryError) + stmt->message());
  }
  std::vector<WordPairMatch> pairs;
  auto rows = stmt->each_row([&](const sqlite::Statement& row) {
    auto word = library_rows::text(row, 0);
    auto source_time = library_rows::real(row, 1);
    auto alt_word = rhyme ? library_rows::text(row, 2) : std::nullopt;
    auto match_time = library_rows::real(row, rhyme ? 3 : 2);
    if (word && source_time && match_time && (alt_word || !rhyme)) {
      pairs.push_back({std::move(*word), *source_time, *match_time, rhyme ? "rhyme" : "exact", std::move(alt_word)});
    }
  });
  if (!rows) return std::unexpected(std::string(kQueryError) + rows.error());
  return pairs;
}

}  // namespace

std::expected<std::vector<WordMatchResult>, std::string> SongLibrary::find_word_matches(std::int64_t source_id) const {
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, word_song_query());
  if (!stmt) return std::unexpected(std::string(kQueryError) + stmt.error());
  if (!stmt->bind(1, source_id) || !bind_stop_words(*stmt, 2)) {
    return std::unexpected(std::string(kQueryError) + stmt->message());
  }
  auto ranked = read_ranked(*stmt);
  if (!ranked) return std::unexpected(ranked.error());

  std::vector<WordMatchResult> results;
  for (RankedSong& entry : *ranked) {
    auto pairs = pairs_with(*db, Pairing::Exact, entry.song.id, source_id);
    if (!pairs) return std::unexpected(pairs.error());
    // first_count is the pair count, second_count the distinct words.
    const std::int64_t score = entry.first_count * kExactPairWeight + entry.second_count * kExactWordWeight;
    results.push_back({std::move(entry.song), std::move(*pairs), static_cast<double>(score)});
  }
  return results;
}

std::expected<std::vector<WordMatchResult>, std::string> SongLibrary::find_songs_with_rhyme_matches(
    std::int64_t source_id) const {
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto ranked = library_rhyme_ranking::rank(*db, source_id);
  if (!ranked) return std::unexpected(std::string(kQueryError) + ranked.error());

  std::vector<WordMatchResult> results;
  for (library_rhyme_ranking::RankedSong& entry : *ranked) {
    auto pairs = pairs_with(*db, Pairing::Rhyme, entry.song.id, source_id);
    if (!pairs) return std::unexpected(pairs.error());
    const std::int64_t score =
        entry.unique_rimes * library_rhyme_ranking::kKeyWeight + entry.match_count * library_rhyme_ranking::kPairWeight;
    results.push_back({std::move(entry.song), std::move(*pairs), static_cast<double>(score)});
  }
  return results;
}

std::expected<std::vector<RhymeMatch>, std::string> SongLibrary::find_rhyme_matches(
    std::string_view word, std::optional<std::int64_t> exclude_song_id, std::int64_t limit) const {
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  const std::string lowered = platform::unicode::to_lower(word);
  const std::string key = engine::rhyme::rime_key(lowered);
  if (key.empty()) return std::vector<RhymeMatch>{};

  auto stmt = sqlite::Statement::prepare(*db, kRhymeHitQuery);
  if (!stmt) return std::unexpected("prepare: " + stmt.error());
  if (!stmt->bind(1, key) || !stmt->bind(2, exclude_song_id.value_or(-1)) || !stmt->bind(3, lowered) ||
      !stmt->bind(4, limit)) {
    return std::unexpected("query: " + stmt->message());
  }
  std::vector<RhymeMatch> hits;
  auto rows = stmt->each_row([&](const sqlite::Statement& row) {
    auto song_id = library_rows::integer(row, 0);
    auto title = library_rows::text(row, 1);
    auto rhyming = library_rows::text(row, 2);
    auto start = library_rows::real(row, 3);
    if (song_id && title && rhyming && start) {
      hits.push_back({*song_id, std::move(*title), std::move(*rhyming), *start, key});
    }
  });
  if (!rows) return std::unexpected("query: " + rows.error());
  return hits;
}

}  // namespace desktop
