// Advice to the kernel for large sample buffers.  Fresh memory is faulted
// in a page at a time on first touch; for the hundred-odd megabytes of a
// decoded song, 4 KiB faults can cost more than computing the samples.
// Transparent huge pages (kHugePageBytes each) cut their number by 512.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks for transparent huge pages over every huge page that [data, data +
// bytes) lies in, its first and last partly filled ones included, so that
// no part of a large buffer is faulted in 4 KiB at a time.  The first one
// usually holds the allocator's own header, already written in a small
// page, which would keep that whole huge page small: it is made huge at
// once (collapsed, its contents kept).  The advice covers the memory around
// the buffer in those pages too, which it leaves unchanged.  Nothing for a
// buffer smaller than one huge page.  Advice only: it never fails, and
// changes nothing where the kernel declines.  Call it before the buffer is
// first written.  Any thread.
void advise_huge_pages(void* data, std::size_t bytes);

// The same over a vector's reserved capacity.
template <typename T>
void advise_huge_pages(std::vector<T>& v) {
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// A capacity of at least n elements of element_size bytes that, with the
// allocator's few bytes of bookkeeping, fills a whole number of huge pages,
// so that a buffer of it on a mapping of its own (as large blocks are
// allocated) ends on a page of its own rather than a partly used one; n
// itself below one huge page, or when the rounding would overflow.
std::size_t huge_page_capacity(std::size_t n, std::size_t element_size);

}  // namespace platform
