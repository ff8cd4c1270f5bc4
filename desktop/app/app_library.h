// The song library as start-up opens it, for the application and for the
// command-line tools that stand in for it.
#pragma once

#include <expected>
#include <string>

#include "desktop/library/library.h"

namespace desktop {

// Creates the folder of db_path (a failure is left for the open to report)
// and opens the library there.  The error is the whole start-up failure
// line: "Failed to initialize song library: " and the library's error text
// when the open failed; then, when one of the library's files (the
// database, its "-wal", "-shm" or "-journal") is a folder or anything else
// but a file, "{path} is in the way of the song library" (after "; " when
// there was an error text), which fails the start-up even when the open
// went through; then " (database file: {db_path})".  Paths have their
// control characters escaped.  So a failure such as a full disk or a folder
// named like the write-ahead log says which file it is about.
std::expected<SongLibrary, std::string> open_app_library(const std::string& db_path);

}  // namespace desktop
