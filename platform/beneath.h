// Opening a path without following any link, in one step that cannot be
// raced.  A path that was checked (made canonical, matched against an
// allowed folder) and then reopened by name can be redirected in between:
// another user swaps a folder on the way for a link, and the open lands
// outside.  These functions resolve and open together, refusing every link
// in every component, so what they open is the entry the checked path names
// at the moment of the open, or nothing.
//
// Where the kernel has openat2 (Linux 5.6 on), one call with RESOLVE_BENEATH
// and RESOLVE_NO_SYMLINKS does the walk; elsewhere (ENOSYS, or EPERM from a
// sandbox that filters the call) each component is opened in turn with
// O_NOFOLLOW from the descriptor of the one before.  Both give the same
// answers.
//
// Thread rules: pure apart from the file system; safe from any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/unique_fd.h"

namespace platform {

// Opens `relative` beneath the folder open at `dir_fd` (a descriptor of a
// folder, O_PATH is enough) with the open(2) flags given; O_CLOEXEC and
// O_NOFOLLOW are always added, and `mode` counts only with O_CREAT.  An
// empty `relative`, or one of only ".", opens the folder itself.  Errors
// (errno values): ELOOP when a component, the last included, is a link;
// EXDEV for an absolute `relative` or a ".." component (even one that would
// stay beneath); otherwise the open's own error (ENOENT, ENOTDIR, EACCES,
// EEXIST...).
std::expected<UniqueFd, std::error_code> open_beneath(int dir_fd, const std::filesystem::path& relative, int flags,
                                                      mode_t mode = 0);

// open_beneath from the root folder "/" for an absolute path: the path must
// name its entry through real folders only.  A relative path is EXDEV.
std::expected<UniqueFd, std::error_code> open_without_links(const std::filesystem::path& absolute, int flags,
                                                            mode_t mode = 0);

namespace detail {
// The component walk open_beneath falls back to without openat2; tests run
// it on its own.
std::expected<UniqueFd, std::error_code> open_beneath_by_walk(int dir_fd, const std::filesystem::path& relative,
                                                              int flags, mode_t mode);
}  // namespace detail

}  // namespace platform
