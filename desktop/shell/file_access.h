// File access for the page, on paths the file scope has already resolved
// (canonical: absolute, no links, no "." or ".."): whole-file reading and
// writing, a text file's lines, whether a path exists, making folders and
// listing one.  Every call reopens the path without following any link in
// any component (platform/beneath.h), so a folder on the way that was
// swapped for a link after the scope check makes the call fail instead of
// reaching, creating or listing anything outside the scope.  A write never
// leaves a half-written file behind: it goes through platform::AtomicFile
// inside the folder that was opened that way.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::shell {

// Asked before the page writes a file or makes a folder, with the path as
// the scope resolved it; an error refuses the write and is the page's
// answer as it stands.  The shell knows nothing of what it guards: the
// application tells it at start-up (the song library's files and songs).
// Called on a background thread, never two at once for one request.
using WriteCheck = std::function<std::expected<void, std::string>(const std::filesystem::path& path)>;

// The error text of a read of `path` that failed for `cause`: "failed to
// read <path>: <cause>".  Pure.
std::string read_error(const std::filesystem::path& path, std::string_view cause);

// The whole content of the regular file at `path`.  Errors: "failed to read
// <path>: <cause>", with the cause "not a regular file" for folders, devices
// and pipes (never waited on), and "Too many levels of symbolic links" for a
// link anywhere in the path.  Caller's thread; blocks on the disk.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces (or creates) the file at `path` with `contents`; its folder must
// exist and be reached through real folders only.  An existing file keeps
// its permission bits; a new one gets 0666 less the umask.  A link in the
// last component is replaced, not followed.  Errors: "failed to write
// <path>: <cause>" ("Is a directory" for a folder at `path`); on error the
// target is unchanged.  Caller's thread; blocks on the disk.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view contents);

// The text of the regular file at `path` cut into lines at line feeds, a
// carriage return before a line feed dropped; no empty last line for a text
// that ends in a line feed.  Errors as read_whole_file.  Caller's thread.
std::expected<std::vector<std::string>, std::string> read_lines(const std::filesystem::path& path);

// True when anything exists at `path` (a link in the last component counts,
// even a dangling one, and is not followed); false when a folder on the way
// is missing or is a file.  Error: "failed to check <path>: <cause>" when
// that cannot be told: a parent that is not searchable, or "Too many levels
// of symbolic links" for a link on the way.  Caller's thread.
std::expected<bool, std::string> path_exists(const std::filesystem::path& path);

// Makes the folder `path` (0777 less the umask); with `recursive` also its
// missing parents, and an existing folder is fine.  Each folder is made in
// its parent as that parent was opened, every component a real folder.
// Error: "failed to make folder <path>: <cause>" ("File exists" without
// `recursive`, "Not a directory" for a file on the way or at `path`, "Too
// many levels of symbolic links" for a link).  Caller's thread.
std::expected<void, std::string> make_folder(const std::filesystem::path& path, bool recursive);

struct FolderEntry {
  std::string name;  // the entry's file name
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;  // a link is not followed: its own kind
};

// The entries of the folder at `path`, sorted by name; "." and ".." are left
// out, and so is an entry removed while the folder is read.  Error: "failed
// to read folder <path>: <cause>" ("Not a directory" for anything else at
// `path`, "Too many levels of symbolic links" for a link).  Caller's thread.
std::expected<std::vector<FolderEntry>, std::string> list_folder(const std::filesystem::path& path);

}  // namespace desktop::shell
