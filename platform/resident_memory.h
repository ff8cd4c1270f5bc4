// The resident size of this process: how much of its memory the system
// holds in RAM right now.
//
// Thread rules: safe from any thread.
#pragma once

#include <cstddef>

namespace platform {

// This process's resident size in bytes (the resident pages of
// /proc/self/statm); 0 when it cannot be read.
std::size_t resident_bytes();

}  // namespace platform
