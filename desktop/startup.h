// Where the application keeps its song database and its watch folder.
//
//   database:     <data dir>/com.corvane.app/library.db, or "library.db" in
//                 the working folder without a data dir
//   watch folder: <data dir>/com.corvane.app/watch, or /tmp/corvane-watch
//
// The database path is handed on as text; a path that is not valid UTF-8
// becomes "library.db".  Both read the environment when called.
#pragma once

#include <filesystem>
#include <string>

namespace desktop {

inline constexpr const char* kAppFolder = "com.corvane.app";

std::string library_db_path();
std::filesystem::path watch_folder_path();

// Creates the folder that holds the file at path, with every missing parent;
// a failure is ignored (opening the file then reports it).
void create_parent_folder(const std::filesystem::path& path);

}  // namespace desktop
