// Opening the song library: the schema, the in-place upgrade of old files,
// connection settings and open failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/library/connection.h"
#include "desktop/library/library.h"
#include "platform/dirs.h"
#include "tests/support/library_db.h"

namespace desktop {
namespace {

using testsupport::raw_column;
using testsupport::raw_exec;

std::string fixture(const std::string& name) {
  // A compiler cache may hand the compiler this file's path relative to the
  // build folder, where the build runs it.
  std::filesystem::path source(__FILE__);
  if (const char* build = std::getenv("CORVANE_BUILD_DIR"); source.is_relative() && build != nullptr) {
    source = std::filesystem::path(build) / source;
  }
  std::ifstream in(source.parent_path() / "fixtures" / name);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

std::vector<std::string> schema_objects(const std::string& path) {
  return raw_column(path,
                    "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' "
                    "ORDER BY type, name");
}

// The five indexes of the file's layout and the two the queries read from.
const std::vector<std::string> kCurrentObjects = {"index idx_lyrics_rime",
                                                  "index idx_lyrics_rime_song",
                                                  "index idx_lyrics_song",
                                                  "index idx_lyrics_word",
                                                  "index idx_lyrics_word_lower",
                                                  "index idx_songs_bpm",
                                                  "index idx_songs_camelot",
                                                  "table lyrics",
                                                  "table songs",
                                                  "table sqlite_sequence"};

TEST(LibrarySchema, OpenCreatesTablesAndIndexesInWalMode) {
  testsupport::LibraryDb db;
  EXPECT_EQ(schema_objects(db.path()), kCurrentObjects);
  EXPECT_EQ(raw_column(db.path(), "SELECT name FROM pragma_table_info('songs') WHERE cid >= 13"),
            (std::vector<std::string>{"date_added", "artwork_url"}));
  EXPECT_EQ(raw_column(db.path(), "SELECT name FROM pragma_table_info('lyrics') WHERE cid >= 5"),
            (std::vector<std::string>{"confidence", "rime_key"}));
  EXPECT_EQ(raw_column(db.path(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST(LibrarySchema, ReopeningChangesNothing) {
  testsupport::LibraryDb db;
  const auto id = db.add("/music/a.mp3");
  ASSERT_TRUE(db.library().store_lyrics(id, testsupport::words_at_seconds({"Night", "123"})));
  const std::string dump_sql =
      "SELECT type || name || COALESCE(sql, '') FROM sqlite_master UNION ALL "
      "SELECT quote(id) || path || date_added || quote(artwork_url) FROM songs UNION ALL "
      "SELECT id || word || start_secs || rime_key FROM lyrics";
  const auto before = raw_column(db.path(), dump_sql);
  ASSERT_TRUE(SongLibrary::open(db.path()).has_value());
  EXPECT_EQ(raw_column(db.path(), dump_sql), before);
}

TEST(LibrarySchema, OldFileUpgradesInPlace) {
  platform::ScopedTempDir dir;
  const std::string path = (dir.path() / "library.db").string();
  ASSERT_EQ(raw_exec(path, fixture("old_schema.sql")), "");

  auto library = SongLibrary::open(path);
  ASSERT_TRUE(library.has_value()) << library.error();

  auto songs = library->list_songs();
  ASSERT_TRUE(songs.has_value()) << songs.error();
  ASSERT_EQ(songs->size(), 2u);
  EXPECT_EQ((*songs)[0], (LibrarySong{2, "/music/second.flac", "Second", 98.0, 0.7, "G major", "9B", 0.5, 180.0, -11.0,
                                      "medium", "drag_import", 1, "2024-03-02 11:30:00", ""}));
  EXPECT_EQ((*songs)[1].id, 1);
  EXPECT_EQ((*songs)[1].artwork_url, "");

  // Words stored before the rhyme column get their real keys once, at open;
  // a word without letters keeps the empty key.
  EXPECT_EQ(raw_column(path, "SELECT word || '=' || rime_key FROM lyrics ORDER BY id"),
            (std::vector<std::string>{"night=AY", "fire=ire", "123=", "light=AY", "Tonight=AY"}));
  auto hits = library->find_rhyme_matches("bright", std::nullopt, 40);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  EXPECT_EQ(*hits, (std::vector<RhymeMatch>{{1, "First", "night", 1.0, "AY"},
                                            {2, "Second", "light", 4.0, "AY"},
                                            {2, "Second", "Tonight", 5.0, "AY"}}));
  EXPECT_EQ(raw_column(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(raw_column(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

  // Queries only read: a keyless word written later by another program stays
  // keyless (and unmatched) until the next open gives it its key.
  ASSERT_EQ(raw_exec(path, "INSERT INTO lyrics (song_id, word, start_secs, end_secs) VALUES (2, 'flight', 9, 9.5)"),
            "");
  auto read_hits = library->find_rhyme_matches("bright", std::nullopt, 40);
  ASSERT_TRUE(read_hits.has_value()) << read_hits.error();
  EXPECT_EQ(read_hits->size(), 3u);
  EXPECT_EQ(raw_column(path, "SELECT rime_key FROM lyrics WHERE word = 'flight'"), std::vector<std::string>{""});
  ASSERT_TRUE(SongLibrary::open(path).has_value());
  EXPECT_EQ(raw_column(path, "SELECT rime_key FROM lyrics WHERE word = 'flight'"), std::vector<std::string>{"AY"});
}

TEST(LibrarySchema, FilesOfEarlierBuildsEndWithTheCurrentIndexes) {
  // The first builds' layout, and one that already has the query indexes.
  const std::string earlier_indexes =
      "ALTER TABLE lyrics ADD COLUMN rime_key TEXT NOT NULL DEFAULT '';"
      "CREATE INDEX idx_lyrics_rime ON lyrics(rime_key);"
      "CREATE INDEX idx_lyrics_word_lower ON lyrics(lower(word), song_id, word, start_secs);"
      "CREATE INDEX idx_lyrics_rime_song ON lyrics(rime_key, song_id, word);";
  for (const std::string& sql : {fixture("old_schema.sql"), fixture("old_schema.sql") + earlier_indexes}) {
    platform::ScopedTempDir dir;
    const std::string path = (dir.path() / "library.db").string();
    ASSERT_EQ(raw_exec(path, sql), "");
    auto library = SongLibrary::open(path);
    ASSERT_TRUE(library.has_value()) << library.error();
    EXPECT_EQ(schema_objects(path), kCurrentObjects);
    EXPECT_EQ(raw_column(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    auto hits = library->find_rhyme_matches("bright", std::nullopt, 40);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    EXPECT_EQ(hits->size(), 3u);
  }
}

TEST(LibrarySchema, UpgradeFailuresOtherThanAnExistingColumnAreErrors) {
  platform::ScopedTempDir dir;
  const std::string old_path = (dir.path() / "old.db").string();
  ASSERT_EQ(raw_exec(old_path, fixture("old_schema.sql") + "PRAGMA journal_mode=WAL;"), "");
  // Read-only, the column additions fail for a reason other than a
  // duplicate column, and the open must say so.
  auto old = SongLibrary::open("file:" + old_path + "?mode=ro");
  ASSERT_FALSE(old.has_value());
  EXPECT_TRUE(old.error().starts_with("DB init error: ")) << old.error();
  EXPECT_NE(old.error().find("readonly"), std::string::npos) << old.error();

  // An up-to-date file needs no write, so it opens read-only and reads.
  testsupport::LibraryDb current;
  current.add("/music/a.mp3");
  auto readonly = SongLibrary::open("file:" + current.path() + "?mode=ro");
  ASSERT_TRUE(readonly.has_value()) << readonly.error();
  auto songs = readonly->list_songs();
  ASSERT_TRUE(songs.has_value()) << songs.error();
  EXPECT_EQ(songs->size(), 1u);
}

// An earlier writer back-filled keyless words with the lower-cased word
// itself, so night rhymed with nothing.  The first open repairs every such
// key and marks the file; later opens leave the keys alone.
TEST(LibrarySchema, KeysThatAreNotTheWordsAreRepairedOncePerFile) {
  platform::ScopedTempDir dir;
  const std::string path = (dir.path() / "library.db").string();
  ASSERT_EQ(
      raw_exec(path, fixture("old_schema.sql") + "ALTER TABLE lyrics ADD COLUMN rime_key TEXT NOT NULL DEFAULT '';"
                                                 "UPDATE lyrics SET rime_key = LOWER(word);"),
      "");
  ASSERT_EQ(raw_column(path, "SELECT word || '=' || rime_key FROM lyrics ORDER BY id"),
            (std::vector<std::string>{"night=night", "fire=fire", "123=123", "light=light", "Tonight=tonight"}));
  auto library = SongLibrary::open(path);
  ASSERT_TRUE(library.has_value()) << library.error();
  EXPECT_EQ(raw_column(path, "SELECT word || '=' || rime_key FROM lyrics ORDER BY id"),
            (std::vector<std::string>{"night=AY", "fire=ire", "123=", "light=AY", "Tonight=AY"}));
  EXPECT_EQ(raw_column(path, "PRAGMA user_version"), std::vector<std::string>{"1"});
  auto hits = library->find_rhyme_matches("bright", std::nullopt, 40);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  EXPECT_EQ(hits->size(), 3u);

  // Once marked, a key is not looked at again (only empty ones are filled).
  ASSERT_EQ(raw_exec(path,
                     "UPDATE lyrics SET rime_key = 'kept' WHERE word = 'fire';"
                     "UPDATE lyrics SET rime_key = '' WHERE word = 'light'"),
            "");
  ASSERT_TRUE(SongLibrary::open(path).has_value());
  EXPECT_EQ(raw_column(path, "SELECT word || '=' || rime_key FROM lyrics ORDER BY id"),
            (std::vector<std::string>{"night=AY", "fire=kept", "123=", "light=AY", "Tonight=AY"}));
}

TEST(LibrarySchema, NewFilesAreMarkedAndAnUnmarkedFileWithRightKeysStillOpensReadOnly) {
  testsupport::LibraryDb db;
  EXPECT_EQ(raw_column(db.path(), "PRAGMA user_version"), std::vector<std::string>{"1"});
  const auto id = db.add("/music/a.mp3");
  ASSERT_TRUE(db.library().store_lyrics(id, testsupport::words_at_seconds({"night", "123"})));
  // As the builds before the mark left it.
  ASSERT_EQ(raw_exec(db.path(), "PRAGMA user_version = 0"), "");
  auto readonly = SongLibrary::open("file:" + db.path() + "?mode=ro");
  ASSERT_TRUE(readonly.has_value()) << readonly.error();
  EXPECT_EQ(readonly->get_lyrics(id)->size(), 2u);
  EXPECT_EQ(raw_column(db.path(), "PRAGMA user_version"), std::vector<std::string>{"0"});
  ASSERT_TRUE(SongLibrary::open(db.path()).has_value());
  EXPECT_EQ(raw_column(db.path(), "PRAGMA user_version"), std::vector<std::string>{"1"});
}

TEST(LibrarySchema, OpenFailures) {
  platform::ScopedTempDir dir;
  const std::string missing_folder = (dir.path() / "no" / "such" / "library.db").string();
  const std::string with_nul = (dir.path() / "lib").string() + std::string(1, '\0') + ".db";
  for (const std::string& path : {missing_folder, with_nul}) {
    auto library = SongLibrary::open(path);
    ASSERT_FALSE(library.has_value());
    EXPECT_TRUE(library.error().starts_with("DB error: ")) << library.error();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

TEST(LibrarySchema, EveryConnectionEnforcesForeignKeysAndWaits) {
  testsupport::LibraryDb db;
  auto connection = desktop::connect(db.library().db_path());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  auto fk = sqlite::Statement::prepare(*connection, "PRAGMA foreign_keys");
  ASSERT_TRUE(fk.has_value());
  ASSERT_EQ(fk->step(), SQLITE_ROW);
  EXPECT_EQ(fk->column_int64(0), 1);
  // The busy timeout shows as the time SQLite's busy handler waits.
  auto timeout = sqlite::Statement::prepare(*connection, "PRAGMA busy_timeout");
  ASSERT_TRUE(timeout.has_value());
  ASSERT_EQ(timeout->step(), SQLITE_ROW);
  EXPECT_EQ(timeout->column_int64(0), 5000);
}

TEST(LibrarySchema, CommitsWaitForTheDiskOnlyOutsideWal) {
  // A file switched out of WAL by another program keeps full syncs (2),
  // since there the lighter setting (1) could damage it on a power cut.
  const std::pair<const char*, std::int64_t> cases[] = {{"wal", 1}, {"delete", 2}};
  for (const auto& [mode, synchronous] : cases) {
    testsupport::LibraryDb db;
    ASSERT_EQ(raw_column(db.path(), std::string("PRAGMA journal_mode=") + mode), std::vector<std::string>{mode});
    auto connection = desktop::connect(db.library().db_path());
    ASSERT_TRUE(connection.has_value()) << connection.error();
    auto stmt = sqlite::Statement::prepare(*connection, "PRAGMA synchronous");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_EQ(stmt->step(), SQLITE_ROW);
    EXPECT_EQ(stmt->column_int64(0), synchronous) << mode;
  }
}

}  // namespace
}  // namespace desktop
