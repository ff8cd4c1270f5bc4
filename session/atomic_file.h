// Replacing a file's contents so that a failure at any point leaves either
// the old contents or the new ones, never a mix or a cut-off file.
//
// Thread rules: caller's thread; blocks on the disk.  Two writers of one
// path each leave a whole file; the later rename wins.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace session {

// Writes `contents` to a new temporary file in the target's folder, syncs
// it to the disk, gives it the old file's permission bits (a new file gets
// 0666 less the umask) and renames it over the target; then syncs the
// folder.  A path that is a symbolic link has its final target replaced,
// so the link stays.  No folder is created.  On failure the temporary file
// is removed, the target is left as it was and the error is the system's
// code of the failed step.
std::expected<void, std::error_code> replace_file_contents(const std::filesystem::path& path,
                                                           std::string_view contents);

}  // namespace session
