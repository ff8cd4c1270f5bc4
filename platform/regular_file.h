// Opening a file for reading only when it is a regular file, without ever
// blocking, and for appending only when it is the program's own.  A FIFO blocks a plain open until a writer comes; a
// device
// (/dev/zero, a terminal, /dev/stdin) opens at once and then reads for ever
// or reads someone else's input.  Every reader of a file named by a user, a
// page or a folder listing opens through here, so such a name fails at once
// with a clear cause instead of hanging its thread.
//
// Thread rules: pure apart from the file system; safe from any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// The cause text for anything that is not a regular file (folder, FIFO,
// socket, device), links followed.
inline constexpr const char* kNotRegularFile = "not a regular file";
// The cause texts for a file that the append below will not write: one
// also reached through another name, and one of another user.
inline constexpr const char* kLinkedFile = "a file with other hard links";
inline constexpr const char* kNotOwnFile = "not a file of this user";

enum class Links {
  Follow,  // links anywhere in the path are followed: a link is judged by what it names
  Refuse,  // no link in any component (see open_without_links): for paths checked beforehand
};

// Opens path read-only (O_NONBLOCK for the open itself, then cleared, so the
// descriptor reads as usual) and checks with fstat that the descriptor is a
// regular file.  With Links::Follow the path is also looked at with stat
// before the open, so a device is not even opened.  Errors are the cause
// alone: kNotRegularFile, or the system's text for the failed open ("No such
// file or directory", "Permission denied", and with Links::Refuse "Too many
// levels of symbolic links" for a link on the way).
std::expected<UniqueFd, std::string> open_regular_file(const std::filesystem::path& path, Links links = Links::Follow);

// The whole contents of the regular file at path, opened as
// open_regular_file does.  Errors: those of open_regular_file, or the
// system's text for a failed read.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          Links links = Links::Follow);

// Opens path for appending, creating it with mode (less the umask) when
// missing, only when it is a regular file of this user with one link.  A
// link at path is refused, never followed ("Too many levels of symbolic
// links"); a folder is "Is a directory"; a FIFO, socket or device is
// refused without being opened for writing (kNotRegularFile), so nothing
// blocks; a file with other hard links (kLinkedFile) or of another user
// (kNotOwnFile) is left as it was.  Links in the folders on the way are
// followed.  Errors are those causes, else the system's text for the failed
// open.  The descriptor writes as usual, not in non-blocking mode.
std::expected<UniqueFd, std::string> open_own_file_for_append(const std::filesystem::path& path, mode_t mode);

}  // namespace platform
