// Whole-file reading and writing for the page, on paths the file scope has
// already resolved.  A write never leaves a half-written file behind: it
// goes to a temporary file in the same folder, is flushed to disk, and
// replaces the target by rename.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::shell {

// The whole content of the regular file at `path`.  A link in the last
// component is not followed (the scope resolved links already; one that
// appears since is refused).  Errors: "failed to read <path>: <cause>", with
// the cause "not a regular file" for folders, devices and pipes.  Caller's
// thread; blocks on the disk.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces (or creates) the file at `path` with `contents`; its folder must
// exist.  An existing file keeps its permission bits; a new one gets 0644.
// A link in the last component is replaced, not followed.  Errors: "failed
// to write <path>: <cause>"; on error the target is unchanged.  Caller's
// thread; blocks on the disk.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace desktop::shell
