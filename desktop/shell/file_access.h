// Whole-file reading and writing for the page, on paths the file scope has
// already resolved (canonical: absolute, no links, no "." or "..").  Both
// reopen the path without following any link in any component
// (platform/beneath.h), so a folder on the way that was swapped for a link
// after the scope check makes the call fail instead of reaching outside the
// scope.  A write never leaves a half-written file behind: it goes through
// platform::AtomicFile inside the folder that was opened that way.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::shell {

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

}  // namespace desktop::shell
