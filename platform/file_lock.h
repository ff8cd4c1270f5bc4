// The exclusive lock (flock) every reader and writer of a shared file or
// folder takes: held by the open file description, so other descriptors of
// the same file are excluded in this process as well as in others, and let
// go when the last descriptor of it closes or the process dies.
#pragma once

namespace platform {

// Takes the exclusive lock of the open file or folder fd.  With wait the
// call blocks until the lock is free, a wait cut short by a signal taken up
// again; without, it answers at once.  Returns 0 once the lock is held,
// else the errno: EWOULDBLOCK when another holds it and wait is false.
// Thread rules: any thread.
int lock_exclusive(int fd, bool wait = true);

}  // namespace platform
