/*
 * Wraps flock in a loop so that only errors other than EINTR reach callers.
 */
#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace platform {

int lock_exclusive(int fd, bool wait) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace platform
