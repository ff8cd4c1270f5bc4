// Key detection: a 12-bin chroma vector (mean spectral power per pitch class
// over 8192-point Hann frames, hop 4096, bins from 60 Hz to 5000 Hz) is
// correlated with the Krumhansl–Kessler major and minor probe-tone profiles
// in all twelve rotations; the best Pearson correlation names the key.
//
// Thread rules: every function here is pure and runs on the caller's thread;
// detect_key makes its own FFT plan (construction takes the FFT planner lock).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine::key {

// Pitch classes from C upwards by semitone; the value is the number stored
// in a byte (0 = C … 11 = B).
enum class PitchClass : std::uint8_t { C, Db, D, Eb, E, F, Gb, G, Ab, A, Bb, B };

// The value is the number stored in a byte (0 = major, 1 = minor).
enum class Mode : std::uint8_t { Major = 0, Minor = 1 };

// The pitch class of n modulo 12 (so any stored byte maps to a class).
PitchClass pitch_class_from_number(unsigned n);

// "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B": flats only.
std::string_view text(PitchClass p);
// "major" or "minor".
std::string_view text(Mode m);

// The Camelot wheel code of a key: "1A" … "12A" for minor, "1B" … "12B" for
// major; "8B" is C major, "5A" C minor, "12A" Db minor.
std::string camelot(PitchClass tonic, Mode mode);

// A song's key.  A plain copyable value.
struct KeyResult {
  // Mean spectral power per pitch class, index 0 = C, scaled so that the
  // largest bin is 1.0; all 0.0 when there was nothing to measure.
  std::array<double, 12> chroma{};
  double confidence = 0.5;  // (best correlation + 1) ÷ 2, in 0 … 1
  PitchClass tonic = PitchClass::C;
  Mode mode = Mode::Major;

  // The Camelot code of tonic and mode, e.g. "8B" for C major.
  std::string camelot() const;
  // The tonic's text, one blank and the mode's text, e.g. "Eb minor".
  std::string text() const;
};

// The Pearson correlation coefficient of x (normally 12 values) with the
// profile: x̄ = Σx ÷ n and ȳ = Σprofile ÷ n with n = x.size(), x[i] paired
// with profile[i] for i < min(n, 12).  0.0 when the denominator is below
// 1e-10 (a flat x, or x empty).
double pearson_correlation(std::span<const double> x, const std::array<double, 12>& profile);

// The key whose rotated profile correlates best with chroma (index 0 = C):
// for each tonic from C upwards the major and then the minor profile; only a
// strictly greater correlation replaces the best, so ties go to the lower
// tonic and to major.  confidence = (best + 1) ÷ 2 clamped to 0 … 1; the
// chroma is kept as given.
KeyResult key_from_chroma(const std::array<double, 12>& chroma);

// The key of a mono mix at sample_rate (Hz).  Never fails: fewer than 8192
// samples, silence or a flat chroma give C major with confidence 0.5 (chroma
// all 0.0 when nothing was measured).
KeyResult detect_key(std::span<const float> mono, std::uint32_t sample_rate);

}  // namespace engine::key
