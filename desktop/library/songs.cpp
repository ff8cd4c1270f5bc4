// The songs table: adding, replacing, listing, deleting and clearing songs.
#include <algorithm>
#include <cmath>
#include <optional>

#include "desktop/library/connection.h"
#include "desktop/library/library.h"
#include "desktop/library/rows.h"
#include "engine/engine.h"

namespace desktop {

namespace {

// Both limits are exclusive upper bounds on the root mean square of the samples: exactly 0.08 is
// already "medium", exactly 0.18 already "high".
constexpr double kLowEnergyBelow = 0.08;
constexpr double kMediumEnergyBelow = 0.18;

// On a conflict with a unique key SQLite deletes the old row and inserts a new one. Columns not
// named here, date_added and artwork_url among them, then take their defaults instead of keeping
// the old row's values.
constexpr const char* kInsertSong =
    "INSERT OR REPLACE INTO songs (path, title, bpm, bpm_confidence, key_name, camelot, "
    "key_confidence, duration_secs, lufs, energy, source, channels) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// Only path, title, duration and channels are bound; the musical columns hold fixed fillers, so
// 'medium' here is not a measured energy.
constexpr const char* kInsertSample =
    "INSERT OR REPLACE INTO songs (path, title, bpm, bpm_confidence, key_name, camelot, "
    "key_confidence, duration_secs, lufs, energy, source, channels) "
    "VALUES (?1, ?2, 0.0, 0.0, 'sample', '?', 0.0, ?3, 0.0, 'medium', 'sample', ?4)";

// The column order must match what read_song expects from column 0. COALESCE is needed because a
// NULL artwork_url would not map and would drop the whole song from the list; id settles the order
// of songs with equal dates.
constexpr const char* kListSongs =
    "SELECT id, path, title, bpm, bpm_confidence, key_name, camelot, key_confidence, duration_secs, "
    "lufs, energy, source, channels, date_added, COALESCE(artwork_url, '') "
    "FROM songs ORDER BY date_added DESC, id DESC";

// Leaves out NULL paths as well as empty ones, since length(NULL) is NULL and so not true.
constexpr const char* kListSongPaths = "SELECT path FROM songs WHERE length(path) > 0";

constexpr const char* kDeleteSong = "DELETE FROM songs WHERE id = ?1";

// Runs a statement that returns no rows, with its parameters already bound.
std::expected<void, std::string> run(sqlite::Statement& stmt, std::string_view prefix) {
  if (stmt.step() != SQLITE_DONE) return std::unexpected(std::string(prefix) + stmt.message());
  return {};
}

}  // namespace

// Takes the root mean square of the samples and compares it with the two limits. Samples 0.1 and
// -0.1 give a sum of 0.02, a mean of 0.01 and a root of 0.1, which is "medium".
std::string_view energy_label(std::span<const float> mono) {
  double sum = 0.0;
  for (float s : mono) sum += static_cast<double>(s) * static_cast<double>(s);
  // With no samples the divisor is 1, so the result is 0 and the label "low"; dividing by 0 would
  // give NaN, which fails both comparisons and would be labelled "high".
  const double count = mono.empty() ? 1.0 : static_cast<double>(mono.size());
  const double rms = std::sqrt(sum / count);
  if (rms < kLowEnergyBelow) return "low";
  if (rms < kMediumEnergyBelow) return "medium";
  return "high";
}

std::expected<std::int64_t, std::string> SongLibrary::add_song(const engine::SongAnalysis& analysis,
                                                               std::string_view path, std::string_view title,
                                                               std::string_view source) const {
  // An analysis without audio is stored with the duration, channels and energy of a default
  // AudioData. The object is a named local because the reference below may bind to it until the
  // call returns.
  const engine::AudioData empty;
  const engine::AudioData& audio = analysis.audio ? *analysis.audio : empty;
  return add_song(NewSong{std::string(path), std::string(title), analysis.bpm, analysis.bpm_confidence,
                          analysis.key.text(), analysis.key.camelot(), analysis.key.confidence, audio.duration_secs(),
                          analysis.loudness, std::string(energy_label(audio.mono)), std::string(source),
                          audio.channels});
}

// Opens its own connection for the one insert. An error from connect is passed on as it is; later
// ones get the prefix.
std::expected<std::int64_t, std::string> SongLibrary::add_song(const NewSong& song) const {
  constexpr std::string_view kPrefix = "Insert error: ";
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, kInsertSong);
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  const bool bound = stmt->bind(1, song.path) && stmt->bind(2, song.title) && stmt->bind(3, song.bpm) &&
                     stmt->bind(4, song.bpm_confidence) && stmt->bind(5, song.key_name) &&
                     stmt->bind(6, song.camelot) && stmt->bind(7, song.key_confidence) &&
                     stmt->bind(8, song.duration_secs) && stmt->bind(9, song.lufs) && stmt->bind(10, song.energy) &&
                     stmt->bind(11, song.source) && stmt->bind(12, static_cast<std::int64_t>(song.channels));
  // The chain of binds stops at the first failure, so the connection's message still describes
  // that bind.
  if (!bound) return std::unexpected(std::string(kPrefix) + stmt->message());
  if (auto done = run(*stmt, kPrefix); !done) return std::unexpected(done.error());
  // The row id is kept per connection, and this connection has made no other insert, so it is the
  // row just written. It must be read before db closes at the end of the call.
  return sqlite3_last_insert_rowid(db->get());
}

// A sample becomes a row of the songs table with source 'sample', so each_song and list_songs
// visit it too, and a unique-key conflict replaces the old row just as in add_song.
std::expected<std::int64_t, std::string> SongLibrary::ghost_add_sample(std::string_view path, std::string_view title,
                                                                       double duration_secs,
                                                                       std::uint32_t channels) const {
  constexpr std::string_view kPrefix = "Insert error: ";
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, kInsertSample);
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  const bool bound = stmt->bind(1, path) && stmt->bind(2, title) && stmt->bind(3, duration_secs) &&
                     stmt->bind(4, static_cast<std::int64_t>(channels));
  if (!bound) return std::unexpected(std::string(kPrefix) + stmt->message());
  if (auto done = run(*stmt, kPrefix); !done) return std::unexpected(done.error());
  return sqlite3_last_insert_rowid(db->get());
}

std::expected<std::vector<LibrarySong>, std::string> SongLibrary::list_songs() const {
  std::vector<LibrarySong> songs;
  // Each song is copied because each_song reuses one record for all rows. If the query fails
  // midway, the songs gathered so far are discarded.
  auto listed = each_song([&](const LibrarySong& song) { songs.push_back(song); });
  if (!listed) return std::unexpected(std::move(listed.error()));
  return songs;
}

// Calls on_song while the query is still open. The reference is good only during the call, since
// the next row overwrites the record. An error can arrive after on_song has already seen some
// songs, so a caller must not take those for the full list.
std::expected<void, std::string> SongLibrary::each_song(const std::function<void(const LibrarySong&)>& on_song) const {
  constexpr std::string_view kPrefix = "Query error: ";
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, kListSongs);
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  LibrarySong song;
  auto rows = stmt->each_row([&](const sqlite::Statement& row) {
    if (library_rows::read_song(row, 0, song)) on_song(song);
  });
  if (!rows) return std::unexpected(std::string(kPrefix) + rows.error());
  return {};
}

std::expected<std::vector<std::string>, std::string> SongLibrary::list_song_paths() const {
  constexpr std::string_view kPrefix = "Query error: ";
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, kListSongPaths);
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  std::vector<std::string> paths;
  // The text is copied at once, because the view ends with the next step. It is not checked for
  // UTF-8, so a path can appear here although each_song skips its row.
  auto rows = stmt->each_row([&](const sqlite::Statement& row) { paths.emplace_back(row.column_text(0)); });
  if (!rows) return std::unexpected(std::string(kPrefix) + rows.error());
  return paths;
}

// An id without a row is a success: the statement finishes having deleted nothing.
std::expected<void, std::string> SongLibrary::delete_song(std::int64_t song_id) const {
  constexpr std::string_view kPrefix = "Delete error: ";
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, kDeleteSong);
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  if (!stmt->bind(1, song_id)) return std::unexpected(std::string(kPrefix) + stmt->message());
  return run(*stmt, kPrefix);
}

// The result has one flag per id, in the same order. True means the delete ran, not that a row
// existed, so an unknown or repeated id is also true. A failed begin or commit returns an error in
// place of all flags.
std::expected<std::vector<bool>, std::string> SongLibrary::delete_songs(std::span<const std::int64_t> song_ids) const {
  constexpr std::string_view kPrefix = "Delete error: ";
  std::vector<bool> deleted(song_ids.size(), false);
  if (song_ids.empty()) return deleted;
  // Declared before stmt and transaction, which are destroyed first on every return: a pending
  // rollback needs the connection still open.
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, kDeleteSong);
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  // One transaction, rather than one per song: the pages the deletes touch
  // (the word and rhyme indexes above all, shared by many songs) go to the
  // log once, with one commit and at most one checkpoint, instead of again
  // for every song.
  std::optional<sqlite::Transaction> transaction;
  auto begin = [&]() -> std::expected<void, std::string> {
    // The old transaction must go before the new BEGIN. Its destructor runs ROLLBACK, which after
    // the BEGIN would end the new transaction instead; when the engine has already rolled back,
    // that ROLLBACK fails and is ignored.
    transaction.reset();
    auto begun = sqlite::Transaction::begin(*db);
    if (!begun) return std::unexpected(std::string(kPrefix) + begun.error());
    transaction.emplace(std::move(*begun));
    return {};
  };
  if (auto begun = begin(); !begun) return std::unexpected(begun.error());
  std::size_t first_in_transaction = 0;
  for (std::size_t i = 0; i < song_ids.size(); ++i) {
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    stmt->reset();
    // A failed statement undoes only its own changes, so the song keeps all
    // its words.
    if (stmt->bind(1, song_ids[i]) && stmt->step() == SQLITE_DONE) {
      deleted[i] = true;
      continue;
    }
    // The transaction is still open, so only this song failed: its flag stays false and the loop
    // goes on.
    if (db->in_transaction()) continue;
    // The engine rolled the whole transaction back: the songs deleted in it
    // are there again.
    std::fill(deleted.begin() + static_cast<std::ptrdiff_t>(first_in_transaction),
              deleted.begin() + static_cast<std::ptrdiff_t>(i), false);
    // Say the first transaction is rolled back at i = 3: flags 0 to 2 return to false, 3 was never
    // set, and the next transaction starts with 4. The lost deletes are not tried again.
    first_in_transaction = i + 1;
    if (auto begun = begin(); !begun) return std::unexpected(begun.error());
  }
  // The flags hold only once the commit succeeds, so they are not returned before it.
  if (auto done = transaction->commit(); !done) return std::unexpected(std::string(kPrefix) + done.error());
  return deleted;
}

// An id without a row is a success here too. An empty url lists the same as no artwork, as
// kListSongs turns NULL into ''.
std::expected<void, std::string> SongLibrary::update_artwork(std::int64_t song_id, std::string_view url) const {
  constexpr std::string_view kPrefix = "Update artwork error: ";
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  auto stmt = sqlite::Statement::prepare(*db, "UPDATE songs SET artwork_url = ?1 WHERE id = ?2");
  if (!stmt) return std::unexpected(std::string(kPrefix) + stmt.error());
  if (!stmt->bind(1, url) || !stmt->bind(2, song_id)) {
    return std::unexpected(std::string(kPrefix) + stmt->message());
  }
  return run(*stmt, kPrefix);
}

std::expected<std::int64_t, std::string> SongLibrary::clear_all() const {
  auto db = connect(db_path_);
  if (!db) return std::unexpected(db.error());
  // One write transaction: the count is of the songs deleted, and a failure
  // or a crash midway leaves every song with all its words.
  auto transaction = sqlite::Transaction::begin(*db);
  if (!transaction) return std::unexpected("count: " + transaction.error());
  auto count = sqlite::Statement::prepare(*db, "SELECT COUNT(*) FROM songs");
  if (!count) return std::unexpected("count: " + count.error());
  if (count->step() != SQLITE_ROW) return std::unexpected("count: " + count->message());
  const std::int64_t songs = count->column_int64(0);
  // After one step the SELECT still stands on its row; the reset ends that read before the deletes
  // and the commit.
  count->reset();
  // A failure in either delete returns early, and the transaction's destructor then brings back
  // what was already deleted.
  if (auto lyrics = db->exec("DELETE FROM lyrics"); !lyrics) return std::unexpected("delete lyrics: " + lyrics.error());
  if (auto all = db->exec("DELETE FROM songs"); !all) return std::unexpected("delete songs: " + all.error());
  if (auto done = transaction->commit(); !done) return std::unexpected("delete songs: " + done.error());
  return songs;
}

}  // namespace desktop
