/*
 * Checks that the resident size grows by at least half of a 64 MiB block once that block has been
 * written.
 */
#include "platform/resident_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

TEST(ResidentMemory, GrowsWithThePagesThisProcessTouches) {
  constexpr std::size_t kBytes = std::size_t{64} << 20;
  const std::size_t before = platform::resident_bytes();
  EXPECT_GT(before, 0u);
  const auto block = std::make_unique_for_overwrite<char[]>(kBytes);
  // Allocated pages need not be resident until touched, so the whole block is written.
  std::memset(block.get(), 1, kBytes);
  EXPECT_GE(platform::resident_bytes(), before + kBytes / 2);
}

}  // namespace
