// Opening the song library: connection settings, the schema, and the
// in-place upgrades of files written by earlier builds.
#include "desktop/library/library.h"
#include "desktop/library/connection.h"

#include <new>

#include "engine/lyrics/rhyme.h"

namespace desktop {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The original layout; later columns and indexes come from kAddedColumns and
// kAddedIndexes so that old and new files end up alike.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS songs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  bpm REAL NOT NULL,
  bpm_confidence REAL NOT NULL,
  key_name TEXT NOT NULL,
  camelot TEXT NOT NULL,
  key_confidence REAL NOT NULL,
  duration_secs REAL NOT NULL,
  lufs REAL NOT NULL,
  energy TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'local',
  channels INTEGER NOT NULL DEFAULT 2,
  date_added TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_songs_bpm ON songs(bpm);
CREATE INDEX IF NOT EXISTS idx_songs_camelot ON songs(camelot);
CREATE TABLE IF NOT EXISTS lyrics (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  song_id INTEGER NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
  word TEXT NOT NULL,
  start_secs REAL NOT NULL,
  end_secs REAL NOT NULL,
  confidence REAL NOT NULL DEFAULT 1.0,
  UNIQUE(song_id, start_secs, word)
);
CREATE INDEX IF NOT EXISTS idx_lyrics_song ON lyrics(song_id);
CREATE INDEX IF NOT EXISTS idx_lyrics_word ON lyrics(word);
)sql";

// A column that later builds added to a table of the original layout, and
// the statement that adds it.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* add;
};

// Checked in order at every open: a column the table already has (the
// normal case for an up-to-date file) is left alone, as its table's own
// list of columns tells, and a missing one is added.
constexpr AddedColumn kAddedColumns[] = {
    {"songs", "artwork_url", "ALTER TABLE songs ADD COLUMN artwork_url TEXT DEFAULT ''"},
    {"lyrics", "rime_key", "ALTER TABLE lyrics ADD COLUMN rime_key TEXT NOT NULL DEFAULT ''"},
};

// Run in order at every open, after the columns are in place.
//
// The five indexes of the file's layout stay as they are, since other
// builds and tools expect them.  The word queries compare lower(word) on
// both sides, which only an index on that expression serves; it and the
// rhyme index by song carry the columns those queries read, so they are
// answered from the index alone.  A build that dropped the plain word and
// rhyme indexes gets them back here.
constexpr const char* kAddedIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_lyrics_rime ON lyrics(rime_key)",
    "CREATE INDEX IF NOT EXISTS idx_lyrics_word_lower ON lyrics(lower(word), song_id, word, start_secs)",
    "CREATE INDEX IF NOT EXISTS idx_lyrics_rime_song ON lyrics(rime_key, song_id, word)",
};

// Words stored before the rime_key column existed get their key here, once,
// so the rhyme queries only read.  Words without letters keep the empty key.
// The check runs at every open, so each of its two tests is a seek in the
// rhyme index; joined by OR in one WHERE they would scan all of it.
constexpr const char* kNeedsRhymeKeys =
    "SELECT EXISTS(SELECT 1 FROM lyrics WHERE rime_key = '' AND rime_key_of(word) <> '') "
    "OR EXISTS(SELECT 1 FROM lyrics WHERE rime_key IS NULL AND rime_key_of(word) <> '')";
constexpr const char* kFillRhymeKeys =
    "UPDATE lyrics SET rime_key = rime_key_of(word) "
    "WHERE (rime_key = '' OR rime_key IS NULL) AND rime_key_of(word) <> ''";

// Earlier writers of this file format back-filled a keyless word with the
// word itself, so it rhymed with nothing.  Every key that is not its word's
// is recomputed once per file; the file's user_version records that it was
// done, so an up-to-date file is neither scanned nor written again.
constexpr const char* kUserVersion = "PRAGMA user_version";
constexpr std::int64_t kKeysRepairedVersion = 1;  // the version kMarkKeysRepaired writes
constexpr const char* kMarkKeysRepaired = "PRAGMA user_version = 1";
constexpr const char* kNeedsKeyRepair = "SELECT EXISTS(SELECT 1 FROM lyrics WHERE rime_key IS NOT rime_key_of(word))";
constexpr const char* kRepairRhymeKeys =
    "UPDATE lyrics SET rime_key = rime_key_of(word) WHERE rime_key IS NOT rime_key_of(word)";

void rime_key_of(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  if (bytes == nullptr) {
    sqlite3_result_text(context, "", 0, SQLITE_STATIC);
    return;
  }
  try {
    const std::string key =
        engine::rhyme::rime_key(std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(args[0]))));
    sqlite3_result_text64(context, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

// Whether table has the column, by the table's own list of its columns
// (names compare without regard to case, as SQL's do).
std::expected<bool, std::string> has_column(const sqlite::Connection& db, const AddedColumn& added) {
  auto stmt = sqlite::Statement::prepare(db, "PRAGMA table_info(" + std::string(added.table) + ")");
  if (!stmt) return std::unexpected(stmt.error());
  bool found = false;
  auto rows = stmt->each_row([&](const sqlite::Statement& row) {
    constexpr int kNameColumn = 1;
    found = found || sqlite3_stricmp(std::string(row.column_text(kNameColumn)).c_str(), added.column) == 0;
  });
  if (!rows) return std::unexpected(rows.error());
  return found;
}

std::expected<void, std::string> add_columns(sqlite::Connection& db) {
  for (const AddedColumn& added : kAddedColumns) {
    auto present = has_column(db, added);
    if (!present) return std::unexpected(present.error());
    if (*present) continue;
    if (auto done = db.exec(added.add); !done) return done;
  }
  return {};
}

bool is_wal(const sqlite::Connection& db) {
  auto stmt = sqlite::Statement::prepare(db, "PRAGMA journal_mode");
  return stmt && stmt->step() == SQLITE_ROW && stmt->column_text(0) == "wal";
}

// The first column of the one-row query sql as an integer.
std::expected<std::int64_t, std::string> single_integer(const sqlite::Connection& db, const char* sql) {
  auto stmt = sqlite::Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (stmt->step() != SQLITE_ROW) return std::unexpected(stmt->message());
  return stmt->column_int64(0);
}

std::expected<void, std::string> repair_rhyme_keys(sqlite::Connection& db) {
  auto version = single_integer(db, kUserVersion);
  if (!version) return std::unexpected(version.error());
  if (*version >= kKeysRepairedVersion) return {};
  auto needed = single_integer(db, kNeedsKeyRepair);
  if (!needed) return std::unexpected(needed.error());
  if (*needed == 0) {
    // Nothing to repair; a file that cannot be written (opened read-only)
    // is simply looked at again next time.
    (void)db.exec(kMarkKeysRepaired);
    return {};
  }
  // The keys and the mark change together, or neither does.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto repaired = db.exec(kRepairRhymeKeys); !repaired) return repaired;
  if (auto marked = db.exec(kMarkKeysRepaired); !marked) return marked;
  return transaction->commit();
}

std::expected<void, std::string> fill_rhyme_keys(sqlite::Connection& db) {
  if (sqlite3_create_function_v2(db.get(), "rime_key_of", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, rime_key_of,
                                 nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(db.message());
  }
  if (auto repaired = repair_rhyme_keys(db); !repaired) return repaired;
  auto check = sqlite::Statement::prepare(db, kNeedsRhymeKeys);
  if (!check) return std::unexpected(check.error());
  const int rc = check->step();
  if (rc != SQLITE_ROW) return std::unexpected(check->message());
  if (check->column_int64(0) == 0) return {};
  return db.exec(kFillRhymeKeys);
}

}  // namespace

std::expected<SongLibrary, std::string> SongLibrary::open(std::string db_path) {
  SongLibrary library(std::move(db_path));
  auto db = connect(library.db_path());
  if (!db) return std::unexpected(db.error());

  // WAL lets readers and one writer work at once; the mode is kept in the
  // file.  A database that cannot use it (in memory) keeps its own mode.
  if (auto wal = db->exec("PRAGMA journal_mode=WAL"); !wal) {
    return std::unexpected("DB init error: " + wal.error());
  }
  if (auto schema = db->exec(kSchema); !schema) return std::unexpected("DB init error: " + schema.error());
  if (auto added = add_columns(*db); !added) return std::unexpected("DB init error: " + added.error());
  for (const char* index : kAddedIndexes) {
    if (auto done = db->exec(index); !done) return std::unexpected("DB init error: " + done.error());
  }
  if (auto filled = fill_rhyme_keys(*db); !filled) return std::unexpected("DB init error: " + filled.error());
  return library;
}

std::expected<sqlite::Connection, std::string> connect(const std::string& db_path) {
  auto db = sqlite::Connection::open(db_path);
  if (!db) return std::unexpected("DB error: " + db.error());
  sqlite3_busy_timeout(db->get(), kBusyTimeoutMs);
  // The cascade from songs to lyrics depends on it, and the system's SQLite
  // leaves it off by default.
  if (auto on = db->exec("PRAGMA foreign_keys=ON"); !on) return std::unexpected("DB error: " + on.error());
  // Under WAL a commit need not wait for the disk: the log is synced before
  // each checkpoint, so a crash never damages the file and a power cut can
  // lose only the last commits.  Other journal modes keep full syncs, as
  // there the same setting could damage the file.  A file that cannot tell
  // its mode (not a database) keeps them too, and the operation's own first
  // statement reports the fault under its prefix.
  if (is_wal(*db)) {
    if (auto normal = db->exec("PRAGMA synchronous=NORMAL"); !normal) {
      return std::unexpected("DB error: " + normal.error());
    }
  }
  return db;
}

}  // namespace desktop
