#include "desktop/library/rhyme_ranking.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "desktop/library/rows.h"

namespace desktop::library_rhyme_ranking {

namespace {

// The source song's words that take part, by key and lower-cased word.
constexpr const char* kSourceWords =
    "SELECT rime_key, LOWER(word), COUNT(*) FROM lyrics "
    "WHERE song_id = ?1 AND LENGTH(rime_key) >= 2 AND rime_key <> '' "
    "GROUP BY rime_key, LOWER(word)";

// The words of other songs with one of those keys: the rhyme index
// (rime_key, song_id, word) holds all three columns, song by song.
constexpr const char* kKeyWords = "SELECT song_id, word FROM lyrics WHERE rime_key = ?1 AND song_id <> ?2";

// SQLite's built-in lower() folds A to Z and leaves every other byte as it
// is; comparing in that form spares a call of it for each candidate row.
bool lowers_to(std::string_view stored, std::string_view lowered) {
  if (stored.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    char c = stored[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowered[i]) return false;
  }
  return true;
}

// The source words of one rhyme key.  A candidate word pairs with each of
// them except those spelled as it is (compared by lower()).
struct SourceKey {
  std::int64_t words = 0;
  std::vector<std::pair<std::string, std::int64_t>> spellings;  // lower(word), times sung

  std::int64_t pairs_with(std::string_view stored) const {
    for (const auto& [spelling, count] : spellings) {
      if (lowers_to(stored, spelling)) return words - count;
    }
    return words;
  }
};

using SourceKeys = std::map<std::string, SourceKey>;

struct Tally {
  std::int64_t pairs = 0;
  std::int64_t keys = 0;
  // The keys are read one after the other, so a key other than the last
  // one seen for this song is a key it has not had yet.
  const SourceKey* last_key = nullptr;
};

struct Candidate {
  std::int64_t id = 0;
  std::int64_t keys = 0;
  std::int64_t pairs = 0;
  std::int64_t score = 0;
};

std::expected<SourceKeys, std::string> source_keys(const sqlite::Connection& db, std::int64_t source_id) {
  auto stmt = sqlite::Statement::prepare(db, kSourceWords);
  if (!stmt) return std::unexpected(stmt.error());
  if (!stmt->bind(1, source_id)) return std::unexpected(stmt->message());
  SourceKeys keys;
  auto rows = stmt->each_row([&](const sqlite::Statement& row) {
    SourceKey& key = keys[std::string(row.column_text(0))];
    const std::int64_t count = row.column_int64(2);
    key.words += count;
    key.spellings.emplace_back(std::string(row.column_text(1)), count);
  });
  if (!rows) return std::unexpected(rows.error());
  return keys;
}

std::expected<std::vector<Candidate>, std::string> candidates(const sqlite::Connection& db, std::int64_t source_id,
                                                              const SourceKeys& keys) {
  auto stmt = sqlite::Statement::prepare(db, kKeyWords);
  if (!stmt) return std::unexpected(stmt.error());
  std::unordered_map<std::int64_t, Tally> tallies;
  for (const auto& [key_text, key] : keys) {
    stmt->reset();
    if (!stmt->bind(1, std::string_view(key_text)) || !stmt->bind(2, source_id)) {
      return std::unexpected(stmt->message());
    }
    // The rows of one key come song by song, so the last song's tally is
    // usually the one wanted.
    std::int64_t last_id = 0;
    Tally* last = nullptr;
    auto rows = stmt->each_row([&](const sqlite::Statement& row) {
      const std::int64_t pairs = key.pairs_with(row.column_text(1));
      if (pairs == 0) return;
      const std::int64_t id = row.column_int64(0);
      if (last == nullptr || id != last_id) {
        last = &tallies[id];
        last_id = id;
      }
      last->pairs += pairs;
      if (last->last_key != &key) {
        last->last_key = &key;
        ++last->keys;
      }
    });
    if (!rows) return std::unexpected(rows.error());
  }

  std::vector<Candidate> ordered;
  ordered.reserve(tallies.size());
  for (const auto& [id, tally] : tallies) {
    ordered.push_back({id, tally.keys, tally.pairs, tally.keys * kKeyWeight + tally.pairs * kPairWeight});
  }
  std::sort(ordered.begin(), ordered.end(), [](const Candidate& a, const Candidate& b) {
    return a.score != b.score ? a.score > b.score : a.id < b.id;
  });
  return ordered;
}

// The songs rows of the best candidates.  Words whose song row is gone are
// passed over, as a join with songs would; a row that does not map still
// uses up a place.
std::expected<std::vector<RankedSong>, std::string> top_songs(const sqlite::Connection& db,
                                                              const std::vector<Candidate>& ordered) {
  auto stmt = sqlite::Statement::prepare(
      db, "SELECT " + std::string(library_rows::kSongColumns) + " FROM songs s WHERE s.id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<RankedSong> ranked;
  std::size_t places = 0;
  for (const Candidate& candidate : ordered) {
    if (places == kMaxSongs) break;
    stmt->reset();
    if (!stmt->bind(1, candidate.id)) return std::unexpected(stmt->message());
    const int rc = stmt->step();
    if (rc == SQLITE_DONE) continue;
    if (rc != SQLITE_ROW) return std::unexpected(stmt->message());
    ++places;
    if (auto song = library_rows::song(*stmt, 0)) {
      ranked.push_back({std::move(*song), candidate.keys, candidate.pairs});
    }
  }
  return ranked;
}

}  // namespace

std::expected<std::vector<RankedSong>, std::string> rank(sqlite::Connection& db, std::int64_t source_id) {
  auto snapshot = sqlite::Transaction::read(db);
  if (!snapshot) return std::unexpected(snapshot.error());
  auto keys = source_keys(db, source_id);
  if (!keys) return std::unexpected(keys.error());
  if (keys->empty()) return std::vector<RankedSong>{};
  auto ordered = candidates(db, source_id, *keys);
  if (!ordered) return std::unexpected(ordered.error());
  return top_songs(db, *ordered);
}

}  // namespace desktop::library_rhyme_ranking
