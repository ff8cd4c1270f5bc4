// Failures while stepping through rows are errors under the query's prefix,
// never a silently shortened list: a damaged page of the file stands in for
// a failing disk.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop/library/library.h"
#include "tests/support/library_db.h"

namespace desktop {
namespace {

using testsupport::LibraryDb;
using testsupport::raw_column;
using testsupport::raw_exec;

// Overwrites the last leaf page of a table or index with 0xFF bytes (after
// moving everything out of the write-ahead log into the main file).
void damage_last_leaf(const LibraryDb& db, const std::string& table) {
  ASSERT_EQ(raw_exec(db.path(), "PRAGMA wal_checkpoint(TRUNCATE)"), "");
  const auto page = raw_column(db.path(), "SELECT pageno FROM dbstat WHERE name = '" + table +
                                              "' AND pagetype = 'leaf' ORDER BY pageno DESC LIMIT 1");
  const auto size = raw_column(db.path(), "PRAGMA page_size");
  ASSERT_EQ(page.size(), 1u);
  ASSERT_EQ(size.size(), 1u);
  const long page_size = std::stol(size[0]);
  std::fstream file(db.path(), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((std::stol(page[0]) - 1) * page_size);
  const std::string garbage(static_cast<std::size_t>(page_size), '\xFF');
  file.write(garbage.data(), page_size);
  ASSERT_TRUE(file.good());
}

std::string error_of(const auto& result) { return result.has_value() ? "(no error)" : result.error(); }

TEST(LibraryFaults, DamagedSongRowsFailTheListing) {
  LibraryDb db;
  // Enough rows for several pages, written in one go.
  ASSERT_EQ(raw_exec(db.path(),
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80) "
                     "INSERT INTO songs (path, title, bpm, bpm_confidence, key_name, camelot, key_confidence, "
                     "duration_secs, lufs, energy) SELECT printf('/music/%0100d', i), 't', 120, 1, 'C major', "
                     "'8B', 1, 60, -9, 'low' FROM n"),
            "");
  damage_last_leaf(db, "songs");
  const std::string error = error_of(db.library().list_songs());
  EXPECT_TRUE(error.starts_with("Query error: ")) << error;
  EXPECT_NE(error.find("malformed"), std::string::npos) << error;
}

TEST(LibraryFaults, DamagedLyricRowsFailTheWordQueries) {
  LibraryDb db;
  std::vector<std::int64_t> ids;
  for (int s = 0; s < 3; ++s) {
    ids.push_back(db.add("/s" + std::to_string(s)));
    std::vector<std::string> words;
    for (int w = 0; w < 300; ++w) words.push_back(w % 2 ? "night" : "light");
    ASSERT_TRUE(db.library().store_lyrics(ids.back(), testsupport::words_at_seconds(words)));
  }
  // The last leaves of the table and of its unique index, which covers the
  // word queries, hold words of the last song.
  damage_last_leaf(db, "lyrics");
  damage_last_leaf(db, "sqlite_autoindex_lyrics_1");
  const auto last = ids.back();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Query error: ", error_of(db.library().get_lyrics(last))},
      {"Query error: ", error_of(db.library().find_word_matches(last))},
      {"Query error: ", error_of(db.library().find_songs_with_rhyme_matches(last))},
      {"query: ", error_of(db.library().find_rhyme_matches("bright", std::nullopt, -1))},
  };
  for (const auto& [prefix, error] : cases) {
    EXPECT_TRUE(error.starts_with(prefix)) << error;
    EXPECT_NE(error.find("malformed"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace desktop
