#include "engine/mixing/time_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/analysis/bpm.h"
#include "platform/fft.h"
#include "tests/support/songs.h"

namespace engine::time_stretch {
namespace {

constexpr std::uint32_t kRate = 44100;
// The frame (50 ms) at 44.1 kHz.
constexpr std::size_t kFrame = 2205;

std::vector<float> stretched(const std::vector<float>& x, double ratio, std::uint32_t rate = kRate) {
  auto r = time_stretch(x, rate, ratio);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r ? *r : std::vector<float>{};
}

// The part of an output that frames reach: all but the silent tail, which
// is shorter than a frame ÷ ratio.
std::size_t covered(const std::vector<float>& y, double ratio) {
  return y.size() - static_cast<std::size_t>(kFrame / ratio);
}

// Frequency from the upward zero crossings in [from, to), interpolated
// between samples: an independent measure of pitch.
double zero_crossing_hz(const std::vector<float>& y, std::size_t from, std::size_t to) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = from; i + 1 < to; ++i) {
    if (y[i] < 0.0f && y[i + 1] >= 0.0f) {
      const double t = static_cast<double>(i) + y[i] / (y[i] - y[i + 1]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return (count - 1) / ((last - first) / kRate);
}

double rms(const std::vector<float>& y, std::size_t from, std::size_t n) {
  double e = 0;
  for (std::size_t i = from; i < from + n; ++i) e += static_cast<double>(y[i]) * y[i];
  return std::sqrt(e / static_cast<double>(n));
}

// The lowest and highest level, dB relative to ref, of windows of n
// samples every n / 2 over [from, to).
std::pair<double, double> level_range_db(const std::vector<float>& y, std::size_t from, std::size_t to, std::size_t n,
                                         double ref) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (std::size_t s = from; s + n <= to; s += n / 2) {
    const double db = 20.0 * std::log10(rms(y, s, n) / ref);
    lo = std::min(lo, db);
    hi = std::max(hi, db);
  }
  return {lo, hi};
}

float largest_step(const std::vector<float>& y, std::size_t from, std::size_t to) {
  float step = 0;
  for (std::size_t i = from; i + 1 < to; ++i) step = std::max(step, std::abs(y[i + 1] - y[i]));
  return step;
}

// ---- Contract ----

TEST(TimeStretch, RefusesANonPositiveRatioOrAZeroRate) {
  const std::vector<float> x(1000, 0.1f);
  struct Case {
    double ratio;
    std::uint32_t rate;
    const char* error;
  };
  for (const Case& c :
       {Case{0.0, kRate, "speed_ratio must be positive"}, Case{-1.0, kRate, "speed_ratio must be positive"},
        Case{std::numeric_limits<double>::quiet_NaN(), kRate, "speed_ratio must be positive"},
        Case{0.0, 0, "speed_ratio must be positive"}, Case{1.0, 0, "sample_rate must be positive"}}) {
    const auto mono = time_stretch(x, c.rate, c.ratio);
    ASSERT_FALSE(mono) << c.ratio << " " << c.rate;
    EXPECT_EQ(mono.error(), c.error);
    const auto stereo = time_stretch_stereo(x, x, c.rate, c.ratio);
    ASSERT_FALSE(stereo);
    EXPECT_EQ(stereo.error(), c.error);
  }
}

TEST(TimeStretch, OutputLengthIsTheInputLengthOverTheRatio) {
  const auto x = testsupport::sine(440, 1.0, kRate);  // 44100 samples
  struct Case {
    double ratio;
    std::size_t length;
  };
  for (const Case& c :
       {Case{1.0, 44100}, Case{1.05, 42000}, Case{0.96, 45938}, Case{0.5, 88200}, Case{2.0, 22050}, Case{3.0, 14700}}) {
    EXPECT_EQ(stretched(x, c.ratio).size(), c.length) << c.ratio;
  }
  EXPECT_TRUE(stretched({}, 0.8).empty());
}

TEST(TimeStretch, DegenerateSizesReturnTheInputOrSilence) {
  const auto x = testsupport::sine(5, 2.0, 100);
  // Frames under 2 samples (rates below 30 Hz), or an output hop that
  // rounds to 0, leave the input as it is.
  EXPECT_EQ(stretched(x, 0.5, 29), x);
  EXPECT_EQ(stretched(x, 1e6, kRate), x);
  EXPECT_NE(stretched(x, 0.5, 30).size(), x.size());
  // Shorter than one frame: not even the first frame fits.
  const auto short_input = testsupport::sine(440, 0.04, kRate);
  EXPECT_EQ(stretched(short_input, 0.5), std::vector<float>(2 * short_input.size(), 0.0f));
  const std::vector<float> silence(3 * kRate, 0.0f);
  EXPECT_EQ(stretched(silence, 0.8), std::vector<float>(silence.size() * 5 / 4, 0.0f));
}

// ---- A steady tone keeps its level and pitch ----

struct ToneCase {
  double freq;
  double ratio;
};

std::ostream& operator<<(std::ostream& os, const ToneCase& c) { return os << c.freq << " Hz at ratio " << c.ratio; }

class SteadyTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(SteadyTone, KeepsLevelAndPitchWithoutGapsOrClicks) {
  const ToneCase c = GetParam();
  const auto x = testsupport::sine(c.freq, 2.0, kRate);
  const auto y = stretched(x, c.ratio);
  ASSERT_EQ(y.size(), static_cast<std::size_t>(std::round(x.size() / c.ratio)));
  const std::size_t from = kFrame, to = covered(y, c.ratio);
  ASSERT_GT(to, from + kRate / 2);

  EXPECT_NEAR(zero_crossing_hz(y, from, to), c.freq, c.freq * 0.002);
  // 50 ms windows: the level of the tone (0.5 / √2) within 0.5 dB everywhere,
  // so no dips where frames meet and no silent gaps.
  const auto [lo, hi] = level_range_db(y, from, to, kFrame, 0.5 / std::sqrt(2.0));
  EXPECT_GT(lo, -0.5);
  EXPECT_LT(hi, 0.5);
  // No sample steps much beyond the tone's own steepest slope.
  EXPECT_LT(largest_step(y, from, to), 1.5f * largest_step(x, 0, x.size()));
}

INSTANTIATE_TEST_SUITE_P(Ratios, SteadyTone,
                         ::testing::Values(ToneCase{97, 0.5}, ToneCase{440, 0.5}, ToneCase{1234, 0.5},
                                           ToneCase{97, 0.6}, ToneCase{440, 0.75}, ToneCase{97, 0.9},
                                           ToneCase{440, 0.96}, ToneCase{1234, 0.96}, ToneCase{97, 1.0},
                                           ToneCase{440, 1.0}, ToneCase{440, 1.04}, ToneCase{97, 1.25},
                                           ToneCase{1234, 1.5}, ToneCase{97, 2.0}, ToneCase{440, 2.0}));

TEST(TimeStretch, ChordKeepsItsNotesByFft) {
  // A minor triad; the loudest three bins of the output's spectrum are the
  // three notes at every ratio.
  constexpr double kNotes[] = {220.0, 261.63, 329.63};
  std::vector<float> x(3 * kRate, 0.0f);
  for (double f : kNotes) {
    const auto note = testsupport::sine(f, 3.0, kRate, 0.25f);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += note[i];
  }
  constexpr std::size_t kFft = 65536;  // 0.67 Hz bins
  for (double ratio : {0.8, 1.25}) {
    const auto y = stretched(x, ratio);
    ASSERT_GE(y.size(), kFft + kFrame);
    platform::RealFft<float> fft(kFft, platform::FftDirection::Forward);
    std::vector<float> frame(kFft);
    for (std::size_t i = 0; i < kFft; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFft);
      frame[i] = static_cast<float>(w) * y[kFrame + i];
    }
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(frame, bins);
    for (double f : kNotes) {
      // The strongest bin within ±10 Hz of the note lies within 1 Hz of it.
      const auto bin_of = [&](double hz) { return static_cast<std::size_t>(hz * kFft / kRate); };
      std::size_t best = bin_of(f - 10);
      for (std::size_t k = bin_of(f - 10); k <= bin_of(f + 10); ++k) {
        if (std::abs(bins[k]) > std::abs(bins[best])) best = k;
      }
      EXPECT_NEAR(static_cast<double>(best) * kRate / kFft, f, 1.0) << f << " Hz at ratio " << ratio;
    }
  }
}

TEST(TimeStretch, NoiseKeepsItsLevel) {
  // Noise has no continuation for frames to match and no partials for a
  // vocoder to follow: frames laid over it overlap out of phase and add in
  // power, not in amplitude, a dB or more below the source unless the level
  // is held to the source's.
  std::mt19937 rng(3);
  std::normal_distribution<float> gauss(0.0f, 0.2f);
  std::vector<float> x(4 * kRate);
  for (float& v : x) v = gauss(rng);
  for (const double ratio : {0.75, 0.96, 1.04, 1.25}) {
    const auto y = stretched(x, ratio);
    const std::size_t to = covered(y, ratio);
    const auto [lo, hi] = level_range_db(y, kFrame, to, kRate / 2, rms(x, 0, x.size()));
    EXPECT_GT(lo, -0.5) << ratio;
    EXPECT_LT(hi, 0.5) << ratio;
  }
}

// ---- Timing of music ----

// The first sample of each click of y at or above level, from the first
// click on: a click is a burst after at least 50 ms below the level.
std::vector<double> click_onsets(const std::vector<float>& y, std::uint32_t rate, float level) {
  std::vector<double> out;
  std::size_t quiet = rate;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const bool loud = std::abs(y[i]) >= level;
    if (loud && quiet >= rate / 20) out.push_back(static_cast<double>(i) / rate);
    quiet = loud ? 0 : quiet + 1;
  }
  return out;
}

struct ClickCase {
  double ratio;
  std::uint32_t rate;
  double tolerance;  // s
};

std::ostream& operator<<(std::ostream& os, const ClickCase& c) {
  return os << "ratio " << c.ratio << " at " << c.rate << " Hz";
}

class ClickTrack : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickTrack, EveryClickLandsWhereTheRatioPutsIt) {
  // 124 BPM clicks, the first a little into the song.  Each click of the
  // input at t must start at t ÷ ratio: a stretch that lays frames at the
  // edge of its search window (the smallest lag winning the ties of a
  // silent stretch) plays every click a tolerance late, one that lays a
  // frame's input at the frame's start plays a click late in the frame up
  // to 6 ms off at 0.8.
  const ClickCase c = GetParam();
  const auto x = testsupport::click_track(124, c.rate, 30.0, 0.173);
  const auto y = stretched(x, c.ratio, c.rate);
  const auto in = click_onsets(x, c.rate, 0.3f);
  const auto out = click_onsets(y, c.rate, 0.3f);
  std::size_t checked = 0;
  for (const double t : in) {
    const double expected = t / c.ratio;
    if ((expected + 0.1) * c.rate + static_cast<double>(c.rate) / 20.0 / c.ratio > static_cast<double>(y.size())) break;
    const auto near = std::min_element(
        out.begin(), out.end(), [&](double p, double q) { return std::abs(p - expected) < std::abs(q - expected); });
    ASSERT_NE(near, out.end());
    EXPECT_NEAR(*near, expected, c.tolerance) << "click at " << t << " s";
    ++checked;
  }
  EXPECT_GT(checked, 55u);
  // One onset per click: no click doubled into a flam.
  EXPECT_LE(out.size(), in.size());
}

INSTANTIATE_TEST_SUITE_P(Ratios, ClickTrack,
                         ::testing::Values(ClickCase{0.8, 44100, 0.003}, ClickCase{0.96875, 44100, 0.003},
                                           ClickCase{1.0333, 48000, 0.003}, ClickCase{1.25, 48000, 0.003},
                                           ClickCase{0.96875, 48000, 0.003}, ClickCase{1.25, 44100, 0.003},
                                           // Beyond the search's reach the clicks still keep
                                           // their place within it.
                                           ClickCase{0.5, 44100, 0.016}, ClickCase{1.5, 44100, 0.016}));

TEST(TimeStretch, SongReadsAtTheStretchedTempo) {
  testsupport::SongSpec spec;
  spec.bpm = 128;
  spec.seconds = 30;
  spec.first_beat = 0.2;
  const auto song = testsupport::make_song(spec);
  const auto y = time_stretch_stereo(song.left, song.right, kRate, 0.96);
  ASSERT_TRUE(y) << y.error();
  std::vector<float> mono(y->left.size());
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = (y->left[i] + y->right[i]) / 2;
  EXPECT_NEAR(bpm::detect_bpm(mono, kRate).bpm, 128 * 0.96, 0.3);
}

// ---- Stereo ----

TEST(TimeStretchStereo, IdenticalChannelsStretchLikeOne) {
  const auto x = testsupport::click_track(100, kRate, 4.0);
  const auto one = stretched(x, 0.9);
  const auto both = time_stretch_stereo(x, x, kRate, 0.9);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->left, one);
  EXPECT_EQ(both->right, one);
}

TEST(TimeStretchStereo, ChannelsKeepTheirPhaseSoTheMonoSumHoldsItsLevel) {
  // A stereo song: the mono sum of the stretched channels keeps the level of
  // the input's mono sum.  Channels stretched each with its own offsets
  // partly cancel (by about 1.6 dB over the song at 0.96, and by 5 dB in
  // its worst half second).
  testsupport::SongSpec spec;
  spec.bpm = 124;
  spec.seconds = 20;
  spec.tonic = 9;
  spec.minor = true;
  const auto song = testsupport::make_song(spec);
  const auto mono_of = [](const std::vector<float>& l, const std::vector<float>& r) {
    std::vector<float> m(l.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = (l[i] + r[i]) / 2;
    return m;
  };
  const auto mono_in = mono_of(song.left, song.right);
  const double ref = rms(mono_in, 0, mono_in.size());
  const double quietest_in = level_range_db(mono_in, kRate, mono_in.size() - kRate, kRate / 2, ref).first;
  for (double ratio : {0.96, 0.75, 1.25}) {
    const auto y = time_stretch_stereo(song.left, song.right, kRate, ratio);
    ASSERT_TRUE(y) << y.error();
    ASSERT_EQ(y->left.size(), y->right.size());
    const auto mono = mono_of(y->left, y->right);
    const std::size_t end = covered(mono, ratio) - kRate;
    EXPECT_NEAR(20 * std::log10(rms(mono, kRate, end - kRate) / ref), 0.0, 0.5) << ratio;
    if (ratio == 0.96) {
      EXPECT_GT(level_range_db(mono, kRate, end, kRate / 2, ref).first, quietest_in - 1.0);
    }
  }
}

TEST(TimeStretchStereo, ChannelsCountAsLongAsTheShorter) {
  const auto left = testsupport::sine(440, 2.0, kRate), right = testsupport::sine(440, 1.0, kRate);
  const auto y = time_stretch_stereo(left, right, kRate, 0.5);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->left.size(), 2 * right.size());
  EXPECT_EQ(y->right.size(), 2 * right.size());
}

}  // namespace
}  // namespace engine::time_stretch
