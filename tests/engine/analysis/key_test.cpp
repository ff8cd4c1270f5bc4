/*
 * Checks musical key detection from the smallest piece up to whole songs. The first tests pin the
 * numbering, naming and Camelot code of keys, then the correlation that compares twelve
 * pitch-class strengths with a key profile, then the choice of key from such strengths alone. The
 * later ones feed generated audio through the whole detector: silence, single tones, chord
 * progressions and songs with drums. Transposition is tested by passing the same samples with a
 * raised sample rate, so the two results differ only by that shift.
 */
#include "engine/analysis/key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/chords.h"
#include "tests/support/songs.h"

namespace engine::key {
namespace {

using testsupport::ChordNotes;

// Reading samples as if they had been recorded at a rate one semitone higher
// plays them one semitone higher: the same material, transposed.
std::uint32_t semitone_up(std::uint32_t rate) {
  // 44100 Hz becomes 46722 Hz. Rounding to a whole rate shifts the pitch by far less than a
  // semitone, so the result still falls in the neighbouring pitch class.
  return static_cast<std::uint32_t>(std::lround(rate * std::pow(2.0, 1.0 / 12.0)));
}

// Relies on pitch_class_from_number wrapping at twelve: B is 11, and one semitone up gives 12,
// which is C again.
PitchClass shifted(PitchClass p, unsigned semitones) {
  return pitch_class_from_number(static_cast<unsigned>(p) + semitones);
}

struct CamelotCase {
  PitchClass tonic;
  Mode mode;
  const char* code;
};

// Pins all 24 codes. A fifth up adds one to the number (C major 8B, G major 9B), and a major key
// shares its number with the minor key three semitones below (C major 8B, A minor 8A).
TEST(Camelot, FullWheel) {
  using P = PitchClass;
  const CamelotCase cases[] = {
      {P::C, Mode::Major, "8B"},  {P::C, Mode::Minor, "5A"},   {P::Db, Mode::Major, "3B"}, {P::Db, Mode::Minor, "12A"},
      {P::D, Mode::Major, "10B"}, {P::D, Mode::Minor, "7A"},   {P::Eb, Mode::Major, "5B"}, {P::Eb, Mode::Minor, "2A"},
      {P::E, Mode::Major, "12B"}, {P::E, Mode::Minor, "9A"},   {P::F, Mode::Major, "7B"},  {P::F, Mode::Minor, "4A"},
      {P::Gb, Mode::Major, "2B"}, {P::Gb, Mode::Minor, "11A"}, {P::G, Mode::Major, "9B"},  {P::G, Mode::Minor, "6A"},
      {P::Ab, Mode::Major, "4B"}, {P::Ab, Mode::Minor, "1A"},  {P::A, Mode::Major, "11B"}, {P::A, Mode::Minor, "8A"},
      {P::Bb, Mode::Major, "6B"}, {P::Bb, Mode::Minor, "3A"},  {P::B, Mode::Major, "1B"},  {P::B, Mode::Minor, "10A"},
  };
  for (const auto& c : cases) {
    KeyResult k;
    k.tonic = c.tonic;
    k.mode = c.mode;
    // The member and the free function must agree with the same table, so neither can drift from
    // the other.
    EXPECT_EQ(k.camelot(), c.code) << k.text();
    EXPECT_EQ(camelot(c.tonic, c.mode), c.code) << k.text();
  }
}

TEST(KeyText, NamesUseFlats) {
  const char* names[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
  for (unsigned n = 0; n < 12; ++n) EXPECT_EQ(text(pitch_class_from_number(n)), names[n]);
  EXPECT_EQ(text(Mode::Major), "major");
  EXPECT_EQ(text(Mode::Minor), "minor");

  KeyResult k;
  k.tonic = PitchClass::Gb;
  k.mode = Mode::Minor;
  EXPECT_EQ(k.text(), "Gb minor");
  EXPECT_EQ(KeyResult{}.text(), "C major");
}

TEST(KeyText, StoredNumbersWrapModuloTwelve) {
  EXPECT_EQ(pitch_class_from_number(12), PitchClass::C);
  EXPECT_EQ(pitch_class_from_number(23), PitchClass::B);
  // The audio tests read the strength of A as chroma[9], so they depend on this numbering starting
  // at C.
  EXPECT_EQ(static_cast<int>(PitchClass::A), 9);
  EXPECT_EQ(static_cast<int>(Mode::Minor), 1);
}

TEST(PearsonCorrelation, FlatAndLinearInputs) {
  const std::array<double, 12> profile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
  std::vector<double> flat(12, 0.7);
  // A flat input has no variance, so the usual formula would divide zero by zero. The expected
  // answer is exactly 0, as it is for empty input.
  EXPECT_EQ(pearson_correlation(flat, profile), 0.0);
  EXPECT_EQ(pearson_correlation({}, profile), 0.0);

  std::vector<double> up(12), down(12);
  for (std::size_t i = 0; i < 12; ++i) {
    // Scale and offset must not matter, only the sign of the slope: the first entry, 6.35, becomes
    // 3.905 here and -8.525 in the falling copy.
    up[i] = 0.3 * profile[i] + 2.0;
    down[i] = -1.5 * profile[i] + 1.0;
  }
  EXPECT_NEAR(pearson_correlation(up, profile), 1.0, 1e-12);
  EXPECT_NEAR(pearson_correlation(down, profile), -1.0, 1e-12);
}

TEST(KeyFromChroma, ExactProfileGivesFullConfidence) {
  // The minor profile rotated so that its tonic lies on F, scaled and shifted.
  const std::array<double, 12> minor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
  std::array<double, 12> chroma{};
  // Rotates the profile upwards by five places: its tonic weight 6.33 lands on index 5 (F) as
  // 0.683, and entry 7 wraps round to index 0 (C) as 0.525.
  for (std::size_t j = 0; j < 12; ++j) chroma[(5 + j) % 12] = 0.1 * minor[j] + 0.05;
  const KeyResult k = key_from_chroma(chroma);
  EXPECT_EQ(k.tonic, PitchClass::F);
  EXPECT_EQ(k.mode, Mode::Minor);
  EXPECT_NEAR(k.confidence, 1.0, 1e-12);
  EXPECT_EQ(k.chroma, chroma);
}

// A flat chroma correlates with every profile at 0, so all keys tie. The tie must resolve to C
// major, and zero correlation must read as confidence 0.5, not 0.
TEST(KeyFromChroma, FlatChromaIsCMajorAtHalfConfidence) {
  std::array<double, 12> chroma;
  chroma.fill(1.0);
  const KeyResult k = key_from_chroma(chroma);
  EXPECT_EQ(k.tonic, PitchClass::C);
  EXPECT_EQ(k.mode, Mode::Major);
  EXPECT_EQ(k.confidence, 0.5);
}

TEST(DetectKey, NothingToMeasureGivesDefault) {
  struct Case {
    const char* name;
    std::vector<float> mono;
  };
  // Three ways to have no usable energy. 8191 samples are one fewer than a frame of 8192, so no
  // frame can be analysed even though the tone itself is audible.
  const Case cases[] = {
      {"empty", {}},
      {"one sample short of a frame", testsupport::sine(440.0, 8191.0 / 44100.0, 44100)},
      {"ten seconds of silence", std::vector<float>(441000, 0.0f)},
  };
  for (const auto& c : cases) {
    const KeyResult k = detect_key(c.mono, 44100);
    EXPECT_EQ(k.tonic, PitchClass::C) << c.name;
    EXPECT_EQ(k.mode, Mode::Major) << c.name;
    EXPECT_EQ(k.confidence, 0.5) << c.name;
    EXPECT_EQ(k.camelot(), "8B") << c.name;
    // Unlike the flat chroma above, nothing was measured here, so all twelve strengths stay at
    // zero.
    for (double v : k.chroma) EXPECT_EQ(v, 0.0) << c.name;
  }
}

TEST(DetectKey, SineA440FillsPitchClassA) {
  const KeyResult k = detect_key(testsupport::sine(440.0, 3.0, 44100), 44100);
  // Exact equality holds because the strengths are scaled so that the largest is 1; the other
  // classes may receive some leakage, but less than half.
  EXPECT_EQ(k.chroma[9], 1.0);
  for (std::size_t p = 0; p < 12; ++p) {
    if (p != 9) {
      EXPECT_LT(k.chroma[p], 0.5) << p;
    }
  }
}

TEST(DetectKey, FrequenciesOutsideTheBandAreIgnored) {
  // 40 Hz and 8 kHz lie outside 60 … 5000 Hz; only the 440 Hz tone counts.
  std::vector<float> mono = testsupport::sine(440.0, 2.0, 44100, 0.1f);
  const auto low = testsupport::sine(40.0, 2.0, 44100, 0.8f);
  const auto high = testsupport::sine(8000.0, 2.0, 44100, 0.8f);
  // The two outside tones are eight times as strong as the 440 Hz one, so if either were counted,
  // A would no longer be the largest class.
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] += low[i] + high[i];
  const KeyResult k = detect_key(mono, 44100);
  EXPECT_EQ(k.chroma[9], 1.0);
}

// The chords are written relative to the tonic, so one progression serves several keys; tonic
// counts semitones above C.
struct HarmonyCase {
  const char* name;
  std::vector<ChordNotes> chords;
  int tonic;
  Mode mode;
  std::uint32_t rate;
};

// Between them the cases use all twelve tonics, and each mode appears at 22050, 44100 and 48000
// Hz, so a mistake in turning bins into frequencies shows up at some rate.
std::vector<HarmonyCase> harmony_cases() {
  using testsupport::cadence;
  using testsupport::chord_loop;
  return {
      {"cadence", cadence(false), 0, Mode::Major, 44100}, {"cadence", cadence(false), 7, Mode::Major, 48000},
      {"cadence", cadence(false), 3, Mode::Major, 22050}, {"cadence", cadence(false), 11, Mode::Major, 44100},
      {"cadence", cadence(true), 0, Mode::Minor, 44100},  {"cadence", cadence(true), 9, Mode::Minor, 48000},
      {"cadence", cadence(true), 6, Mode::Minor, 22050},  {"cadence", cadence(true), 4, Mode::Minor, 44100},
      {"loop", chord_loop(false), 2, Mode::Major, 44100}, {"loop", chord_loop(false), 8, Mode::Major, 48000},
      {"loop", chord_loop(false), 5, Mode::Major, 22050}, {"loop", chord_loop(true), 1, Mode::Minor, 44100},
      {"loop", chord_loop(true), 10, Mode::Minor, 48000}, {"loop", chord_loop(true), 7, Mode::Minor, 22050},
  };
}

TEST(DetectKey, CadencesAndLoopsInKnownKeys) {
  for (const auto& c : harmony_cases()) {
    const auto mono = testsupport::chord_sequence(c.chords, c.tonic, c.rate, 0.5, 2);
    const KeyResult k = detect_key(mono, c.rate);
    const std::string label = std::string(c.name) + " in " + std::string(text(pitch_class_from_number(c.tonic))) + " " +
                              std::string(text(c.mode)) + " at " + std::to_string(c.rate) + " Hz";
    EXPECT_EQ(k.tonic, pitch_class_from_number(c.tonic)) << label << ", got " << k.text();
    EXPECT_EQ(k.mode, c.mode) << label << ", got " << k.text();
    // Uncorrelated chroma already scores 0.5, so this bound asks for a clear match and not just
    // the best of poor ones.
    EXPECT_GT(k.confidence, 0.8) << label;
    EXPECT_LE(k.confidence, 1.0) << label;
  }
}

TEST(DetectKey, TransposingBySemitoneMovesTonicByOne) {
  for (const auto& c : harmony_cases()) {
    const auto mono = testsupport::chord_sequence(c.chords, c.tonic, c.rate, 0.5, 2);
    const KeyResult k = detect_key(mono, c.rate);
    const KeyResult up = detect_key(mono, semitone_up(c.rate));
    // Compares with the detected tonic, not the case's own, so this test checks the shift alone.
    // The B major case also covers the wrap to C.
    EXPECT_EQ(up.tonic, shifted(k.tonic, 1)) << c.name << " " << k.text() << " -> " << up.text();
    EXPECT_EQ(up.mode, k.mode) << c.name << " " << k.text() << " -> " << up.text();
  }
}

// The four chords of this loop use only notes that the relative minor shares (C major and A minor,
// for instance), so both tonic and mode are checked to catch a mix-up between the two.
TEST(DetectKey, SongWithDrumsAndBass) {
  // Whole generated songs: drums, bass and a I–V–vi–IV loop.
  for (int tonic : {0, 9}) {
    testsupport::SongSpec spec;
    spec.tonic = tonic;
    spec.seconds = 12.0;
    const auto audio = testsupport::to_audio(testsupport::make_song(spec));
    const KeyResult k = detect_key(audio.mono, audio.sample_rate);
    EXPECT_EQ(k.tonic, pitch_class_from_number(tonic)) << k.text();
    EXPECT_EQ(k.mode, Mode::Major) << k.text();

    const KeyResult up = detect_key(audio.mono, semitone_up(audio.sample_rate));
    EXPECT_EQ(up.tonic, pitch_class_from_number(tonic + 1)) << up.text();
    EXPECT_EQ(up.mode, Mode::Major) << up.text();
  }
}

}  // namespace
}  // namespace engine::key
