/*
 * Turns the second field of statm, a count of pages, into bytes.
 */
#include "platform/resident_memory.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

std::size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
  std::fclose(statm);
  const long page = ::sysconf(_SC_PAGESIZE);
  // With 4096-byte pages, a count of 2560 gives 10485760 bytes.
  return read && page > 0 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(page) : 0;
}

}  // namespace platform
