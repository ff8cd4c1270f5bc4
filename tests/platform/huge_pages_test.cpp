#include "platform/huge_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace {

using platform::huge_page_capacity;
using platform::kHugePageBytes;

TEST(HugePageCapacity, LargeBuffersFillWholeHugePagesWithTheAllocatorsHeader) {
  constexpr std::size_t kFloats = kHugePageBytes / sizeof(float);
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t n, element_size, capacity;
  };
  const Case cases[] = {
      {1000, 4, 1000},                         // under one huge page: as asked
      {kFloats - 1, 4, kFloats - 1},           // under one huge page by a sample
      {kFloats - 16, 4, kFloats - 16},         // one page with its 64 bytes of header room: as asked
      {kFloats, 4, 2 * kFloats - 16},          // one page's worth and its header: two pages
      {3 * kFloats + 5, 4, 4 * kFloats - 16},  // a part of a page more: the whole page
      {kFloats / 2, 8, kFloats - 8},           // doubles
      {kMax / 2, 4, kMax / 2},                 // would overflow: as asked
      {5, 0, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(huge_page_capacity(c.n, c.element_size), c.capacity) << c.n << " × " << c.element_size;
  }
}

TEST(AdviseHugePages, LeavesEveryBufferAsItIs) {
  // Advice, also over the memory around a buffer, never changes contents.
  for (std::size_t n : {std::size_t{10}, 3 * kHugePageBytes / sizeof(float) + 7}) {
    std::vector<float> before(n), buffer;
    for (std::size_t i = 0; i < n; ++i) before[i] = static_cast<float>(i % 977) - 400.0f;
    buffer.reserve(huge_page_capacity(n, sizeof(float)));
    buffer = before;
    platform::advise_huge_pages(buffer);
    platform::advise_huge_pages(buffer.data() + 1, (n - 1) * sizeof(float));
    EXPECT_EQ(buffer, before) << n;
  }
}

}  // namespace
