// The id of a process that has ended, for tests of what a run leaves
// behind: a child that exits at once, waited for.  Header-only.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace testsupport
