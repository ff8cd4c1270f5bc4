// Helpers for song library tests: a fresh database in a private temp folder,
// raw SQL on it (to plant rows and faults the library itself never writes),
// and quick song and word builders.  Header-only: only the desktop tests,
// which link the library, include it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/library/library.h"
#include "platform/dirs.h"

namespace testsupport {

// Runs sql on its own connection to path (no foreign keys, as a foreign
// build might) and returns "" or the engine's message.
inline std::string raw_exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string message;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    message = db != nullptr ? sqlite3_errmsg(db) : "open failed";
  } else {
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      message = error != nullptr ? error : sqlite3_errmsg(db);
    }
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return message;
}

// The rows of a one-column query as texts (NULL as "NULL").
inline std::vector<std::string> raw_column(const std::string& path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out.emplace_back(text != nullptr ? text : "NULL");
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// A library in a new private folder, removed with the fixture.
class LibraryDb {
 public:
  LibraryDb() : path_((dir_.path() / "library.db").string()) {
    auto opened = desktop::SongLibrary::open(path_);
    if (!opened) throw std::runtime_error(opened.error());
    library_.emplace(std::move(*opened));
  }

  const std::string& path() const { return path_; }
  const desktop::SongLibrary& library() const { return *library_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Adds a song with plain values and returns its id (fails the test else).
  std::int64_t add(const std::string& path, const std::string& title = "") const {
    desktop::NewSong song{
        path, title.empty() ? path : title, 120.0, 0.9, "C major", "8B", 0.7, 180.0, -9.0, "medium", "local", 2};
    auto id = library_->add_song(song);
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or(-1);
  }

 private:
  platform::ScopedTempDir dir_{"corvane-library-"};
  std::string path_;
  std::optional<desktop::SongLibrary> library_;
};

// Words at 1 s, 2 s, 3 s … with end = start + 0.5 and confidence 0.9.
inline std::vector<desktop::TimestampedWordData> words_at_seconds(const std::vector<std::string>& texts) {
  std::vector<desktop::TimestampedWordData> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const double start = static_cast<double>(i + 1);
    out.push_back({texts[i], start, start + 0.5, 0.9});
  }
  return out;
}

}  // namespace testsupport
