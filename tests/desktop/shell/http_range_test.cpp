/*
 * Checks how a Range header and a file size become a whole, partial or unsatisfiable answer, and
 * how a partial one is then cut to a maximum length. Both ends of a range are inclusive offsets. A
 * header that cannot be read as one range falls back to the whole file, while a readable one that
 * covers no byte is unsatisfiable.
 */
#include "desktop/shell/http_range.h"

#include <gtest/gtest.h>

namespace desktop::shell {
namespace {

using Kind = ByteRange::Kind;

// A suffix counts back from the end: "-10" of 100 bytes starts at 100 - 10 = 90. The twenty nines
// do not fit in 64 bits, so that header counts as unreadable, not as a start past the end.
TEST(ByteRangeHeader, MapsEachFormToItsAnswer) {
  struct Case {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first, last;
  } cases[] = {
      {"", 100, Kind::Whole, 0, 0},
      {"bytes=0-", 100, Kind::Partial, 0, 99},
      {"bytes=10-19", 100, Kind::Partial, 10, 19},
      {"bytes=99-99", 100, Kind::Partial, 99, 99},
      {"bytes=90-500", 100, Kind::Partial, 90, 99},  // cut at the end
      {"bytes=-10", 100, Kind::Partial, 90, 99},
      {"bytes=-500", 100, Kind::Partial, 0, 99},  // more than the file: all of it
      {"Bytes = 5 - 6 ", 100, Kind::Partial, 5, 6},
      {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=150-160", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=-5", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=20-10", 100, Kind::Whole, 0, 0},  // backwards: not a valid range
      {"bytes=0-1,5-6", 100, Kind::Whole, 0, 0},
      {"items=0-1", 100, Kind::Whole, 0, 0},
      {"bytes=abc-", 100, Kind::Whole, 0, 0},
      {"bytes=-", 100, Kind::Whole, 0, 0},
      {"bytes=1-2x", 100, Kind::Whole, 0, 0},
      {"bytes=+1-2", 100, Kind::Whole, 0, 0},
      {"bytes=99999999999999999999-", 100, Kind::Whole, 0, 0},
  };
  for (const Case& c : cases) {
    const ByteRange range = parse_byte_range(c.header, c.size);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    // The offsets are compared only for partial ranges; the zeros in the other rows are fillers.
    if (c.kind == Kind::Partial) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

TEST(ByteRangeHeader, LimitShortensOnlyLongPartialRanges) {
  const ByteRange open = limit_range(parse_byte_range("bytes=1000-", 100'000'000), 4096);
  EXPECT_EQ(open.first, 1000u);
  // The last offset is inclusive, so 4096 bytes from 1000 end at 5095.
  EXPECT_EQ(open.last, 1000u + 4095u);
  EXPECT_EQ(open.length(), 4096u);

  const ByteRange small = limit_range(parse_byte_range("bytes=0-9", 100), 4096);
  EXPECT_EQ(small.last, 9u);
  EXPECT_EQ(limit_range(parse_byte_range("", 100), 4096).kind, Kind::Whole);
}

}  // namespace
}  // namespace desktop::shell
