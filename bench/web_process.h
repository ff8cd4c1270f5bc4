// The window's web processes as the window benchmarks find them: the
// WebKitWebProcess children of one program, by way of /proc.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

// The pids of the web processes that descend from `ancestor` (the driver
// whose child is the program), in increasing order.
std::vector<pid_t> web_processes(pid_t ancestor);

// The resident memory of `pid` in MB (VmRSS), or a negative number when it
// cannot be read.
double resident_mb(pid_t pid);

}  // namespace bench
