// The lyrics table: storing and reading a song's timed words.
#include <charconv>
#include <cmath>

#include "desktop/library/connection.h"
#include "desktop/library/library.h"
#include "desktop/library/rows.h"
#include "engine/lyrics/rhyme.h"
#include "platform/unicode.h"

namespace desktop {

namespace {

constexpr const char* kSelectLyrics =
    "SELECT word, start_secs, end_secs, confidence FROM lyrics WHERE song_id = ?1 "
    "ORDER BY start_secs, id";

constexpr const char* kInsertWord =
    "INSERT OR IGNORE INTO lyrics (song_id, word, start_secs, end_secs, confidence, rime_key) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// Why word (the index-th of the list, from 1) cannot be stored, or nothing.
// SQLite keeps a NaN as NULL, which the NOT NULL columns refuse and the
// insert's ignore rule would then drop without a word; an infinity would be
// kept but can never be sung.
std::optional<std::string> unstorable(const TimestampedWordData& word, std::size_t index) {
  if (std::isfinite(word.start_secs) && std::isfinite(word.end_secs) && std::isfinite(word.confidence)) {
    return std::nullopt;
  }
  const auto shown = [](double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
  };
  return "word " + std::to_string(index) + " (\"" + word.word + "\") has a value that is not finite: start " +
         shown(word.start_secs) + ", end " + shown(word.end_secs) + ", confidence " + shown(word.confidence);
}

}  // namespace

std::expected<std::vector<TimestampedWordData>, std::string> SongLibrary::get_lyrics(std::int64_t song_id) const {
  constexpr std::string_view kPrefix = "Query error: ";
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, kSelectLyrics);
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  if (!stmt->bind(1, song_id)) return std::unexpected(std::string(kPrefix) + stmt->message());
  std::vector<TimestampedWordData> words;
  auto rows = stmt->each_row([&](const sqlite::Statement& row) {
    if (auto word = library_rows::word(row)) words.push_back(std::move(*word));
  });
  if (!rows) return std::unexpected(std::string(kPrefix) + rows.error());
  return words;
}

std::expected<void, std::string> SongLibrary::store_lyrics(std::int64_t song_id,
                                                           std::span<const TimestampedWordData> words) const {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (auto why = unstorable(words[i], i + 1)) return std::unexpected("Insert lyrics error: " + *why);
  }
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  // One transaction: readers see the old words or the new ones, never a
  // partial set, and a failure leaves the old words in place.
  auto transaction = sqlite::Transaction::begin(*db);
  if (!transaction) return std::unexpected("Delete lyrics error: " + transaction.error());

  auto remove = sqlite::Statement::prepare(*db, "DELETE FROM lyrics WHERE song_id = ?1");
  if (!remove) return std::unexpected("Delete lyrics error: " + remove.error());
  if (!remove->bind(1, song_id) || remove->step() != SQLITE_DONE) {
    return std::unexpected("Delete lyrics error: " + remove->message());
  }

  auto insert = sqlite::Statement::prepare(*db, kInsertWord);
  if (!insert) return std::unexpected("Prepare error: " + insert.error());
  for (const TimestampedWordData& word : words) {
    const std::string lowered = platform::unicode::to_lower(word.word);
    const std::string key = engine::rhyme::rime_key(lowered);
    insert->reset();
    const bool bound = insert->bind(1, song_id) && insert->bind(2, lowered) && insert->bind(3, word.start_secs) &&
                       insert->bind(4, word.end_secs) && insert->bind(5, word.confidence) && insert->bind(6, key);
    if (!bound || insert->step() != SQLITE_DONE) {
      return std::unexpected("Insert lyrics error: " + insert->message());
    }
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected("Insert lyrics error: " + committed.error());
  }
  return {};
}

}  // namespace desktop
