/*
 * Checks the split of a signal into low, mid and high bands, and the slice that pads with zeros.
 * The split is tested from several sides: the three bands must add up to the input, sines must
 * land in the band of their frequency, and low or zero sample rates must still give usable output.
 * A last test lets the mid band overwrite the input and compares the result with a split into
 * separate buffers.
 */
#include "engine/mixing/bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/songs.h"

namespace engine::crossfade {
namespace {

// Needs from below v.size(): at equality the mean would be 0 divided by 0. The sum is kept in
// double so that long signals lose little to rounding.
double rms(const std::vector<float>& v, std::size_t from) {
  double e = 0.0;
  for (std::size_t i = from; i < v.size(); ++i) e += static_cast<double>(v[i]) * v[i];
  return std::sqrt(e / static_cast<double>(v.size() - from));
}

bool all_finite(const Bands& b) {
  for (const auto* band : {&b.low, &b.mid, &b.high}) {
    for (float x : *band) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

TEST(SafeSlice, ZeroPadsPastTheEnd) {
  const std::vector<float> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    std::size_t start, len;
    std::vector<float> expected;
  };
  // The result has len samples wherever the slice starts: 8+5 takes 8 and 9 and adds three zeros,
  // and 400+3 is zeros throughout.
  for (const Case& c : {Case{8, 5, {8, 9, 0, 0, 0}}, Case{2, 3, {2, 3, 4}}, Case{0, 0, {}}, Case{10, 2, {0, 0}},
                        Case{400, 3, {0, 0, 0}}, Case{0, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}}}) {
    EXPECT_EQ(safe_slice(ten, c.start, c.len), c.expected) << c.start << "+" << c.len;
  }
  EXPECT_EQ(safe_slice({}, 0, 2), (std::vector<float>{0, 0}));
}

TEST(SplitBands, BandsSumBackToTheInput) {
  std::vector<float> impulse(4096, 0.0f);
  // An impulse holds all frequencies at once, so every band gets a share of it.
  impulse[10] = 1.0f;
  const auto song = testsupport::make_song({.seconds = 2.0});
  for (const std::vector<float>* input : std::initializer_list<const std::vector<float>*>{&impulse, &song.left}) {
    const Bands b = split_bands(*input, 44100);
    ASSERT_EQ(b.low.size(), input->size());
    ASSERT_EQ(b.mid.size(), input->size());
    ASSERT_EQ(b.high.size(), input->size());
    for (std::size_t i = 0; i < input->size(); ++i) {
      EXPECT_NEAR(b.low[i] + b.mid[i] + b.high[i], (*input)[i], 1e-6f) << i;
    }
  }
  const Bands none = split_bands({}, 44100);
  EXPECT_TRUE(none.low.empty() && none.mid.empty() && none.high.empty());
}

TEST(SplitBands, EachBandHoldsItsOwnRange) {
  // Steady sines away from the ends: a fourth-order crossover leaves −6 dB
  // at each crossover, and a sine inside one band stays there, bass lines
  // included (a filter that shifts the phase leaves most of a 100 Hz sine
  // in mid = input − low − high).
  struct Case {
    double freq;
    double low, mid, high;  // expected RMS ratio of each band to the input
    double tolerance;
  };
  // With crossovers at 200 and 4000 Hz, the low gain is about 1 / (1 + (f / 200)^4): at 100 Hz
  // that is 1 / 1.0625, or 0.94, which leaves 0.06 for mid.
  for (const Case& c :
       {Case{50, 1.0, 0.0, 0.0, 0.01}, Case{100, 0.94, 0.06, 0.0, 0.01}, Case{200, 0.5, 0.5, 0.0, 0.01},
        Case{1000, 0.0, 1.0, 0.0, 0.01}, Case{4000, 0.0, 0.5, 0.5, 0.01}, Case{15000, 0.0, 0.0, 1.0, 0.01}}) {
    const auto x = testsupport::sine(c.freq, 2.0, 44100);
    const Bands b = split_bands(x, 44100);
    // Cuts half a second from each end, where the filters are still settling, and keeps the middle
    // second of the two.
    const auto middle = [](const std::vector<float>& v) {
      return std::vector<float>(v.begin() + 22050, v.end() - 22050);
    };
    const double in = rms(middle(x), 0);
    EXPECT_NEAR(rms(middle(b.low), 0) / in, c.low, c.tolerance) << c.freq;
    EXPECT_NEAR(rms(middle(b.mid), 0) / in, c.mid, c.tolerance) << c.freq;
    EXPECT_NEAR(rms(middle(b.high), 0) / in, c.high, c.tolerance) << c.freq;
  }
}

TEST(SplitBands, CrossoversStayBelowNyquistAtLowRates) {
  // At 8 kHz the 4 kHz crossover sits on the Nyquist frequency and below it
  // above: uncapped, the high-pass sections would be unstable.
  for (std::uint32_t rate : {22050u, 8000u, 7000u, 6000u, 1000u, 400u, 100u, 30u, 1u}) {
    // The extra 100 samples keep the signal useful at tiny rates: a rate of 1 still gives 103.
    std::vector<float> noise(rate * 3 + 100);
    std::uint32_t seed = 12345;
    for (float& x : noise) {
      seed = seed * 1664525u + 1013904223u;
      // The shift leaves 24 bits, which a float holds exactly, so the noise lies from -0.5 up to
      // but not including 0.5. The fixed seed repeats it on every run.
      x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    const Bands b = split_bands(noise, rate);
    ASSERT_TRUE(all_finite(b)) << rate;
    for (std::size_t i = 0; i < noise.size(); ++i) {
      ASSERT_NEAR(b.low[i] + b.mid[i] + b.high[i], noise[i], 1e-5f) << rate << " at " << i;
    }
    // The sum alone could hide a high band that has grown large, since mid can cancel it. Noise of
    // this range has an RMS near 0.29, so 1.0 leaves ample room.
    EXPECT_LT(rms(b.high, 0), 1.0) << rate;
  }
}

TEST(SplitBands, ZeroRateLeavesEverythingInMid) {
  const std::vector<float> x{0.5f, -0.25f, 1.0f};
  const Bands b = split_bands(x, 0);
  EXPECT_EQ(b.mid, x);
  EXPECT_EQ(b.low, (std::vector<float>(3, 0.0f)));
  EXPECT_EQ(b.high, (std::vector<float>(3, 0.0f)));
}

TEST(SplitBands, TheMidBandMayReplaceTheInput) {
  const auto song = testsupport::make_song({.seconds = 1.0, .seed = 4});
  for (std::uint32_t rate : {44100u, 0u}) {
    const Bands apart = split_bands(song.left, rate);
    std::vector<float> in_place = song.left;
    std::vector<float> low(in_place.size()), high(in_place.size());
    // Here in_place is both the input and the mid output, so low and high must not be derived from
    // samples already overwritten. All outputs are sized beforehand, and the results must match
    // exactly, on the zero-rate path too.
    split_bands_into(in_place, rate, low, in_place, high);
    EXPECT_TRUE(low == apart.low) << rate;
    EXPECT_TRUE(in_place == apart.mid) << rate;
    EXPECT_TRUE(high == apart.high) << rate;
  }
}

}  // namespace
}  // namespace engine::crossfade
