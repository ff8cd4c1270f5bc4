// The folders outside the program's own where its writers last put a file
// the user named: the exports, the set-list and session renders, the
// session files and the page's own writes.  Each such write goes through a
// temporary file beside its target (platform/atomic_file); a run killed
// midway leaves that file there, where no later write may ever come.  The
// start-up sweep (desktop/app/stale_scratch) clears the temporaries of
// ended writers in these folders, as it does in the program's own.
//
// The list is the file platform::locations::output_folders_list_path():
// each folder's absolute path followed by a NUL byte (a path may hold any
// other byte), newest first, at most kRememberedOutputFolders of them.  It
// is replaced whole (platform::replace_file) under a lock on the
// application folder, so updates of several threads or processes at once
// never drop each other's folder.
//
// Thread rules: any thread; blocks on the disk for a moment.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace desktop::commands {

inline constexpr std::size_t kRememberedOutputFolders = 16;

// Puts folder (an empty path is the working folder), made absolute, first
// in the list; writers call it before they write, so a run killed during
// the write has the folder listed.  Nothing is written when it is first
// already.  Failures are ignored: a list that cannot be kept costs only the
// sweep.  Without a data dir or an application folder nothing is kept.
void remember_output_folder(const std::filesystem::path& folder);

// The listed folders, newest first; empty without a list.
std::vector<std::filesystem::path> remembered_output_folders();

}  // namespace desktop::commands
