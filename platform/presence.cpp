#include "platform/presence.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

Presence presence_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return Presence::Present;
  // A component of the path is a file, so nothing can ever be there.
  if (errno == ENOTDIR) return Presence::Absent;
  if (errno != ENOENT) return Presence::Unknown;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // The folder missing too looks just like a drive that is not mounted;
  // one that cannot be read may hold the file all the same.  Only a folder
  // that opens for listing vouches that the file is not in it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Presence::Unknown;
  ::close(fd);
  return Presence::Absent;
}

}  // namespace platform
