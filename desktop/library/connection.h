// The song library's database connection, for the library's own files and
// for tests that must reach the database beneath it.  Not part of the
// library's public interface.
#pragma once

#include <expected>
#include <string>

#include "desktop/library/sqlite.h"

namespace desktop {

// A fresh connection to db_path with the settings SongLibrary documents
// (read-write, created when missing, extended result codes, 5000 ms busy
// timeout, foreign keys on, synchronous=NORMAL under WAL).  Error: "DB error: "
// and the engine's message.
std::expected<sqlite::Connection, std::string> connect(const std::string& db_path);

}  // namespace desktop
