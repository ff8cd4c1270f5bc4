// Advice to the kernel for large sample buffers.  Fresh memory is faulted
// in a page at a time on first touch; for the hundred-odd megabytes of a
// decoded song, 4 KiB faults can cost more than computing the samples.
// Transparent huge pages (kHugePageBytes each) cut their number by 512.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks for transparent huge pages over every whole huge page inside
// [data, data + bytes).  Advice only: it never fails, and changes nothing
// where the kernel declines or the span holds no whole huge page.  Call it
// before the memory is first written.  Any thread.
void advise_huge_pages(void* data, std::size_t bytes);

// The same over a vector's reserved capacity.
template <typename T>
void advise_huge_pages(std::vector<T>& v) {
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace platform
