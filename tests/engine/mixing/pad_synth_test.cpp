// The chord pad: note names to frequencies, chord qualities, and the file it
// writes, checked against closed forms computed here in 64-bit floats.
#include "engine/mixing/pad_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/dirs.h"

namespace engine::synth {
namespace {

namespace fs = std::filesystem;

// The defaults double as the result for an unreadable file: zero channels, zero rate and no
// samples, which the format checks then reject.
struct Pcm {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> left, right;
};

// Reads the 44-byte-header PCM file the writer makes.
Pcm read_pcm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Pcm pcm;
  if (bytes.size() < 44) return pcm;
  // The fields are copied from fixed header offsets in the host's byte order, so this matches the
  // file's little-endian values only on a little-endian machine.
  std::memcpy(&pcm.channels, &bytes[22], 2);
  std::memcpy(&pcm.rate, &bytes[24], 4);
  std::memcpy(&pcm.bits, &bytes[34], 2);
  std::uint32_t data_bytes = 0;
  std::memcpy(&data_bytes, &bytes[40], 4);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function returning Pcm.
  EXPECT_EQ(data_bytes, bytes.size() - 44);
  // A frame is four bytes, left then right, whatever the header fields say; the bound drops an
  // incomplete last frame instead of reading past the end.
  for (std::size_t i = 44; i + 3 < bytes.size(); i += 4) {
    std::int16_t l, r;
    std::memcpy(&l, &bytes[i], 2);
    std::memcpy(&r, &bytes[i + 2], 2);
    pcm.left.push_back(l);
    pcm.right.push_back(r);
  }
  return pcm;
}

// |DFT| of x at frequency hz (Goertzel), normalised by the length.
double level_at(const std::vector<std::int16_t>& x, std::size_t from, std::size_t n, double hz) {
  // Correlates the window with a cosine and a sine, so the result does not depend on the tone's
  // phase. A steady sine of amplitude 1000 at hz gives about 500. The caller must keep from + n
  // within x, as nothing checks it here.
  double re = 0.0, im = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kPadSampleRate;
    re += x[from + i] * std::cos(phase);
    im += x[from + i] * std::sin(phase);
  }
  return std::hypot(re, im) / static_cast<double>(n);
}

// Case and surrounding spaces do not matter, and a missing, malformed or overflowing octave means
// octave 4: "A+-5" and "A99999999999" both give 440. Only the first letter names the note, so
// "bb3" is B flat and "B" alone is B4.
TEST(PadRoot, NoteNamesGiveTheirFrequencies) {
  const struct {
    const char* note;
    double hz;
  } cases[] = {
      {"a4", 440.0},       {"A4", 440.0},           {"C4", 261.6256},  {"C", 261.6256},
      {"  C  ", 261.6256}, {"Bb3", 233.0819},       {"C#5", 554.3653}, {"G-1", 12.2499},
      {"Cx", 261.6256},    {"A+5", 880.0},          {"A+-5", 440.0},   {"A-", 440.0},
      {"A5x", 440.0},      {"A99999999999", 440.0}, {"B", 493.8833},   {"bb3", 233.0819},
  };
  for (const auto& c : cases) {
    const auto hz = root_frequency(c.note);
    ASSERT_TRUE(hz.has_value()) << c.note;
    EXPECT_NEAR(*hz, c.hz, 1e-3) << c.note;
  }
}

TEST(PadRoot, BadNotesFailWithTheirTexts) {
  // Blank text counts as empty, and the unknown-note text carries just the first character,
  // upper-cased, so "h2" reports H.
  EXPECT_EQ(root_frequency("").error(), "empty note");
  EXPECT_EQ(root_frequency(" \t ").error(), "empty note");
  EXPECT_EQ(root_frequency("H2").error(), "unknown note: H");
  EXPECT_EQ(root_frequency("h2").error(), "unknown note: H");
  EXPECT_EQ(root_frequency("#A").error(), "unknown note: #");
}

// Lower-casing makes "M" the same as "m", hence minor and not major.
TEST(PadChord, QualitiesMatchLowerCased) {
  const struct {
    const char* quality;
    std::vector<int> intervals;
  } cases[] = {
      {"", {0, 4, 7}},    {"M", {0, 3, 7}},        {"minor", {0, 3, 7}},  {"power", {0, 7}},
      {"5", {0, 7}},      {"DOM7", {0, 4, 7, 10}}, {"m7", {0, 3, 7, 10}}, {"MAJ7", {0, 4, 7, 11}},
      {"dim", {0, 3, 6}}, {"sus2", {0, 2, 7}},     {"Sus4", {0, 5, 7}},   {"add9", {0, 4, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(chord_intervals(c.quality), c.intervals) << c.quality;
}

// GoogleTest builds a new fixture for each test, so file names cannot clash between tests.
class PadFile : public ::testing::Test {
 protected:
  fs::path out(const std::string& name) const { return dir_.path() / name; }
  platform::ScopedTempDir dir_{"corvane-pad-"};
};

TEST_F(PadFile, IsStereoSixteenBitAtTheRateAndLength) {
  ASSERT_TRUE(generate_pad_wav("A", "", "pad", out("a.wav"), 0.5f).has_value());
  const Pcm pcm = read_pcm(out("a.wav"));
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.rate, 44100u);
  EXPECT_EQ(pcm.bits, 16);
  EXPECT_EQ(pcm.left.size(), 22050u);

  // A length of zero still succeeds and leaves a bare 44-byte header.
  ASSERT_TRUE(generate_pad_wav("A", "", "pad", out("empty.wav"), 0.0f).has_value());
  EXPECT_EQ(fs::file_size(out("empty.wav")), 44u);
  EXPECT_TRUE(read_pcm(out("empty.wav")).left.empty());
}

TEST_F(PadFile, SpectrumPeaksAtTheDetunedChordNotes) {
  // C major, drone: notes C4, E4, G4, detuned down on the left, up on the right.
  ASSERT_TRUE(generate_pad_wav("C4", "maj", "drone", out("c.wav"), 6.0f).has_value());
  const Pcm pcm = read_pcm(out("c.wav"));
  // Seconds 1 to 5 of 6 avoid both the attack and the closing fade. Four seconds resolve 0.25 Hz,
  // while the two detunings of C4 lie about 1.57 Hz apart, so they separate clearly.
  const std::size_t from = 44100, n = 4 * 44100;  // inside the sustain
  for (int interval : {0, 4, 7}) {
    const double f = 261.6256 * std::pow(2.0, interval / 12.0);
    EXPECT_GT(level_at(pcm.left, from, n, f * 0.997), 20.0 * level_at(pcm.left, from, n, f * 1.003)) << interval;
    EXPECT_GT(level_at(pcm.right, from, n, f * 1.003), 20.0 * level_at(pcm.right, from, n, f * 0.997)) << interval;
    // The second harmonic is there too, between the notes nothing is.
    EXPECT_GT(level_at(pcm.left, from, n, 2 * f * 0.997), 100.0);
  }
  // 300 Hz falls between C4 at 261.6 Hz and E4 at 329.6 Hz.
  EXPECT_LT(level_at(pcm.left, from, n, 300.0), 5.0);
}

TEST_F(PadFile, DroneRisesOverItsAttackAndFadesOverTheLastSecond) {
  ASSERT_TRUE(generate_pad_wav("A3", "5", "drone", out("d.wav"), 4.0f).has_value());
  const Pcm pcm = read_pcm(out("d.wav"));
  // The window is 50 ms and starts at the given time, so 0.375 is centred on 0.4 s and 3.475 on
  // 3.5 s, the midpoints of the two ramps.
  const auto rms = [&](double at) {
    const std::size_t from = static_cast<std::size_t>(at * 44100), n = 2205;
    double sum = 0.0;
    for (std::size_t i = from; i < from + n; ++i) sum += double(pcm.left[i]) * pcm.left[i];
    return std::sqrt(sum / n);
  };
  // Two seconds in, the attack is over and the release, which starts at 3 s, has not begun.
  const double full = rms(2.0);
  // The fifth beats slowly against its root, so levels are compared loosely.
  EXPECT_NEAR(rms(0.375) / full, 0.5, 0.1);  // halfway up the 0.8 s attack
  EXPECT_NEAR(rms(1.0) / full, 1.0, 0.1);
  EXPECT_NEAR(rms(3.475) / full, 0.5, 0.1);  // halfway down the 1 s release
  EXPECT_LT(rms(3.94) / full, 0.07);
}

TEST_F(PadFile, LongPadsKeepTheirPitch) {
  // Five minutes in, each sample still matches the closed form (with the
  // synthesiser's own 32-bit frequencies) to a few 16-bit steps: the phase
  // must not drift.
  const float seconds = 301.0f;
  ASSERT_TRUE(generate_pad_wav("A4", "5", "drone", out("long.wav"), seconds).has_value());
  const Pcm pcm = read_pcm(out("long.wav"));
  const std::vector<double> amps = {1.0, 0.7, 0.5, 0.35, 0.2, 0.1};
  double worst = 0.0;
  // The last 0.1 s before the 300 s mark: as late as possible in a 301 s pad without entering the
  // fade of its final second.
  for (std::size_t s = 300 * 44100 - 4410; s < 300 * 44100; ++s) {
    const double t = static_cast<double>(s) / 44100.0;
    double sum = 0.0;
    // Kept in float on purpose: near 2632 Hz, the sixth harmonic of A4, neighbouring floats are
    // about 0.00024 Hz apart, which over 300 s adds up to 0.07 of a cycle and would swamp the
    // tolerance.
    for (float note : {440.0f, 440.0f * std::pow(2.0f, 7.0f / 12.0f)}) {
      for (std::size_t h = 0; h < amps.size(); ++h) {
        const float hz = note * static_cast<float>(h + 1) * 0.997f;
        sum += amps[h] * std::sin(2.0 * std::numbers::pi * hz * t);
      }
    }
    // The divisor equals the number of partials summed, two notes of six harmonics; 32767 scales
    // to 16-bit steps.
    const double expected = sum / 12.0 * 0.85 * 32767.0;
    worst = std::max(worst, std::fabs(pcm.left[s] - expected));
  }
  EXPECT_LT(worst, 8.0);
}

TEST_F(PadFile, UnknownTimbreIsThePadAndCaseMatters) {
  ASSERT_TRUE(generate_pad_wav("A", "", "Piano", out("p1.wav"), 0.3f).has_value());
  ASSERT_TRUE(generate_pad_wav("A", "", "anything", out("p2.wav"), 0.3f).has_value());
  ASSERT_TRUE(generate_pad_wav("A", "", "piano", out("p3.wav"), 0.3f).has_value());
  const Pcm a = read_pcm(out("p1.wav")), b = read_pcm(out("p2.wav")), c = read_pcm(out("p3.wav"));
  EXPECT_EQ(a.left, b.left);
  // This also guards the equality above, which two unreadable files would satisfy with empty
  // channels.
  EXPECT_NE(a.left, c.left);
}

TEST_F(PadFile, AFileThatCannotBeMadeNamesTheWriter) {
  // The parent directory does not exist and is not created, so opening the file fails. Only the
  // prefix is compared, leaving the rest of the message free.
  const auto r = generate_pad_wav("A", "", "pad", out("missing") / "x.wav", 0.1f);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("WavWriter create: ")) << r.error();
  // A bad note must be refused before the file is created, so nothing is left on disk.
  EXPECT_EQ(generate_pad_wav("H", "", "pad", out("h.wav"), 0.1f).error(), "unknown note: H");
  EXPECT_FALSE(fs::exists(out("h.wav")));
}

}  // namespace
}  // namespace engine::synth
