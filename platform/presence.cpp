#include "platform/presence.h"

#include <cerrno>

#include <sys/stat.h>

namespace platform {

Presence presence_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return Presence::Present;
  // A component of the path is a file, so nothing can ever be there.
  if (errno == ENOTDIR) return Presence::Absent;
  if (errno != ENOENT) return Presence::Unknown;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // The folder missing too looks just like a drive that is not mounted.
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Presence::Absent;
  return Presence::Unknown;
}

}  // namespace platform
