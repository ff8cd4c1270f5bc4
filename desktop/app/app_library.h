// The song library as start-up opens it, for the application and for the
// command-line tools that stand in for it.
#pragma once

#include <expected>
#include <string>

#include "desktop/library/library.h"

namespace desktop {

// Creates the folder of db_path (a failure is left for the open to report)
// and opens the library there.  The error is the whole start-up failure
// line: "Failed to initialize song library: " and the library's error text,
// then " (database file: {db_path})" with control characters escaped, so
// that a failure such as a full disk says which file it is about.
std::expected<SongLibrary, std::string> open_app_library(const std::string& db_path);

}  // namespace desktop
