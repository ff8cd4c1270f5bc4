/*
 * Runs a table of times and rates through the conversion to a sample index: fractions are cut off,
 * negative times and NaN give 0, and what is too large gives the size_t maximum.
 */
#include "platform/sample_time.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TimeToSample, TruncatesAndSaturates) {
  struct Case {
    double secs;
    std::uint32_t rate;
    std::size_t want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 0.99999 s at a rate of 10 is 9.9999 samples, which gives 9, not 10.
  const Case cases[] = {
      {1.0, 44100, 44100},
      {0.99999, 10, 9},
      {-0.5, 44100, 0},
      {std::numeric_limits<double>::quiet_NaN(), 44100, 0},
      {-inf, 44100, 0},
      {inf, 44100, std::numeric_limits<std::size_t>::max()},
      {1e300, 48000, std::numeric_limits<std::size_t>::max()},
      {0.0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::time_to_sample(c.secs, c.rate), c.want) << c.secs << " s at " << c.rate;
  }
}
