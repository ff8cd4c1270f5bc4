// ULIDs: the text form of known values, and fresh ids that sort by time.
#include "platform/ulid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using platform::format_ulid;
using platform::new_ulid;
using platform::UlidRandom;

TEST(Ulid, KnownValuesInCrockfordBase32) {
  const UlidRandom zeros{};
  UlidRandom ones;
  ones.fill(0xFF);
  // The time part of the published example 01ARYZ6S41…
  EXPECT_EQ(format_ulid(1469918176385, zeros), "01ARYZ6S410000000000000000");
  EXPECT_EQ(format_ulid(0, zeros), "00000000000000000000000000");
  // The largest ULID: 48 bits of time and 80 random bits all set.
  EXPECT_EQ(format_ulid((std::uint64_t{1} << 48) - 1, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  // Only the low 48 bits of the time count.
  EXPECT_EQ(format_ulid(std::uint64_t{1} << 48, zeros), format_ulid(0, zeros));
  // The random part is big-endian: its last byte is the last characters.
  UlidRandom last{};
  last[9] = 1;
  EXPECT_EQ(format_ulid(0, last), "00000000000000000000000001");
  UlidRandom first{};
  first[0] = 0x80;
  EXPECT_EQ(format_ulid(0, first), "0000000000G000000000000000");
}

TEST(Ulid, FreshIdsAreDistinctWellFormedAndOrderedByTime) {
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000000));
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_ulid(t0);
    ASSERT_EQ(id.size(), 26u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos) << id;
    EXPECT_EQ(id.substr(0, 10), format_ulid(1700000000000, {}).substr(0, 10));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_LT(new_ulid(t0), new_ulid(t0 + std::chrono::milliseconds(1)));
  // A time before 1970 counts as 0.
  EXPECT_EQ(new_ulid(std::chrono::system_clock::time_point(std::chrono::milliseconds(-5))).substr(0, 10), "0000000000");
}

}  // namespace
