#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace platform {
namespace {

// What an allocator keeps ahead of a large block on its mapping: 16 bytes
// for glibc's; the rest is to spare.
constexpr std::size_t kAllocatorBookkeeping = 64;

// Linux's MADV_COLLAPSE (6.1 on), which the C library's headers may not
// name yet.
constexpr int kAdviseCollapse = 25;

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
  if (bytes < kHugePageBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = begin & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  // Where part of the range is not mapped (before the mapping's start, on a
  // kernel that does not align large mappings), the rest still takes the
  // advice.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  // Kernels before 6.1 do not know the collapse and refuse it.
  if (begin != first) ::madvise(reinterpret_cast<void*>(first), kHugePageBytes, kAdviseCollapse);
}

std::size_t huge_page_capacity(std::size_t n, std::size_t element_size) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() - kHugePageBytes - kAllocatorBookkeeping;
  if (element_size == 0 || n > kMost / element_size) return n;
  const std::size_t bytes = n * element_size;
  if (bytes < kHugePageBytes) return n;
  const std::size_t pages = (bytes + kAllocatorBookkeeping + kHugePageBytes - 1) / kHugePageBytes;
  return (pages * kHugePageBytes - kAllocatorBookkeeping) / element_size;
}

}  // namespace platform
