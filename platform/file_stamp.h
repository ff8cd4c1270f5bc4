// What identifies one version of a file without reading it: the device and
// inode it lives on, its size and its modification time.  A file written
// again in place, replaced by another (a new inode) or moved to another
// drive gets a new stamp; two equal stamps name the same, unchanged bytes as
// far as the file system can tell.  Used to reuse work done on a file (its
// analysis) for as long as it is unchanged.
//
// Thread rules: pure apart from one stat; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;        // bytes
  std::int64_t modified_ns = 0;  // modification time, nanoseconds since the epoch

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (links followed); none when it cannot be
// looked at (missing, no permission) or is not a regular file.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace platform
