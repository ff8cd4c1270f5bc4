// The library as start-up opens it: a folder or anything else but a file
// under one of the library's names stops the start-up (a folder in place of
// "-shm" lets SQLite open the library, which then cannot write), and the
// start-up line says which one is in the way, besides SQLite's own text
// when there is one.
#include "desktop/app/app_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dirs.h"

namespace {

namespace fs = std::filesystem;

TEST(AppLibrary, WhatStandsInThePlaceOfALibraryFileIsNamed) {
  for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
    platform::ScopedTempDir dir;
    const std::string db = (dir.path() / "library.db").string();
    // A library that has been used, as at every later start (but for a
    // folder in place of the database itself).
    if (!suffix.empty()) {
      ASSERT_TRUE(desktop::open_app_library(db)) << suffix;
    }
    const std::string obstacle = db + suffix;
    fs::create_directory(obstacle);
    const auto opened = desktop::open_app_library(db);
    ASSERT_FALSE(opened) << obstacle;
    const std::string& e = opened.error();
    EXPECT_TRUE(e.starts_with("Failed to initialize song library: ")) << e;
    EXPECT_TRUE(e.ends_with(obstacle + " is in the way of the song library (database file: " + db + ")")) << e;
    // Once it is gone the library opens again.
    fs::remove(obstacle);
    EXPECT_TRUE(desktop::open_app_library(db)) << obstacle;
  }
}

TEST(AppLibrary, AFailureWithNothingInTheWayKeepsItsPlainForm) {
  platform::ScopedTempDir dir;
  const std::string db = (dir.path() / "library.db").string();
  // A file, but not a database.
  std::ofstream(db) << std::string(4096, 'x');
  const auto opened = desktop::open_app_library(db);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().find("in the way"), std::string::npos) << opened.error();
  EXPECT_TRUE(opened.error().ends_with(" (database file: " + db + ")")) << opened.error();
}

}  // namespace
