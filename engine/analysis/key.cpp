// Krumhansl–Kessler key finding over a whole-song chroma.  Frames of
// kFrameSize samples every kHop samples are Hann-windowed and transformed;
// the power of each bin between kMinFrequency and kMaxFrequency goes to the
// pitch class nearest its frequency (relative to kC0).
#include "engine/analysis/key.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

#include "platform/fft.h"
#include "platform/spectral.h"

namespace engine::key {
namespace {

constexpr std::size_t kFrameSize = 8192;
constexpr std::size_t kHop = 4096;
constexpr double kMinFrequency = 60.0;    // Hz; lower bins are skipped
constexpr double kMaxFrequency = 5000.0;  // Hz; higher bins are skipped
constexpr double kC0 = 16.3516;           // Hz, pitch class 0 in octave 0
constexpr double kFlatDenominator = 1e-10;

// Krumhansl–Kessler probe-tone ratings, tonic first, used unscaled.
constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                  2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                  2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

constexpr std::array<std::string_view, 12> kPitchNames = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                          "Gb", "G",  "Ab", "A",  "Bb", "B"};

// Camelot wheel numbers by tonic, for major ("B") and minor ("A") keys.
constexpr std::array<int, 12> kCamelotMajor = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
constexpr std::array<int, 12> kCamelotMinor = {5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};

// The FFT bins that feed the chroma, with the pitch class of each; they
// form one contiguous run because the frequency grows with the bin.
struct BinMap {
  std::size_t first = 0;              // first bin used
  std::vector<std::uint8_t> classes;  // pitch class of bins first, first + 1, …
};

BinMap map_bins(std::uint32_t sample_rate) {
  BinMap map;
  const double bin_hz = static_cast<double>(sample_rate) / static_cast<double>(kFrameSize);
  for (std::size_t k = 1; k < kFrameSize / 2; ++k) {
    const double f = bin_hz * static_cast<double>(k);
    if (f < kMinFrequency) continue;
    if (f > kMaxFrequency) break;
    if (map.classes.empty()) map.first = k;
    const long semitones = std::lround(12.0 * std::log2(f / kC0));
    map.classes.push_back(static_cast<std::uint8_t>(((semitones % 12) + 12) % 12));
  }
  return map;
}

// out[i] = frame[i] × window[i] in f32.  Each group of eight is loaded
// before it is stored, so the compiler may use vector lanes without proving
// that the buffers are apart.
void apply_window(std::span<const float> frame, std::span<const float> window, std::span<float> out) {
  constexpr std::size_t kGroup = 8;
  static_assert(kFrameSize % kGroup == 0);
  for (std::size_t i = 0; i < kFrameSize; i += kGroup) {
    std::array<float, kGroup> x;
    std::array<float, kGroup> w;
    for (std::size_t j = 0; j < kGroup; ++j) x[j] = frame[i + j];
    for (std::size_t j = 0; j < kGroup; ++j) w[j] = window[i + j];
    for (std::size_t j = 0; j < kGroup; ++j) out[i + j] = x[j] * w[j];
  }
}

// The power m² (in f64) of each bin, with m the magnitude as hypotf gives it:
// the root of the exact sum of squares, rounded to f32.  Written out, the
// root is one instruction instead of a library call per bin.
void bin_powers(std::span<const std::complex<float>> bins, std::span<double> power) {
  for (std::size_t j = 0; j < bins.size(); ++j) {
    const double re = bins[j].real();
    const double im = bins[j].imag();
    const double m = static_cast<float>(std::sqrt(re * re + im * im));
    power[j] = m * m;
  }
}

// Sum of bin powers per pitch class, divided by the number of frames.  One
// plan and one set of buffers serve every frame.
std::array<double, 12> mean_chroma(std::span<const float> mono, std::uint32_t sample_rate) {
  std::array<double, 12> chroma{};
  if (mono.size() < kFrameSize) return chroma;
  const BinMap map = map_bins(sample_rate);
  if (map.classes.empty()) return chroma;

  platform::RealFft<float> fft(kFrameSize, platform::FftDirection::Forward);
  const std::vector<float> window = platform::hann_window(kFrameSize);
  std::vector<float> windowed(kFrameSize);
  std::vector<std::complex<float>> spectrum(fft.bins());
  std::vector<double> power(map.classes.size());
  const auto used = std::span<const std::complex<float>>(spectrum).subspan(map.first, map.classes.size());

  std::size_t frames = 0;
  for (std::size_t start = 0; start + kFrameSize <= mono.size(); start += kHop, ++frames) {
    apply_window(mono.subspan(start, kFrameSize), window, windowed);
    fft.forward(windowed, spectrum);
    bin_powers(used, power);
    for (std::size_t j = 0; j < power.size(); ++j) chroma[map.classes[j]] += power[j];
  }
  for (double& c : chroma) c /= static_cast<double>(frames);
  return chroma;
}

}  // namespace

PitchClass pitch_class_from_number(unsigned n) { return static_cast<PitchClass>(n % 12); }

std::string_view text(PitchClass p) { return kPitchNames[static_cast<std::size_t>(p) % 12]; }

std::string_view text(Mode m) { return m == Mode::Minor ? "minor" : "major"; }

std::string camelot(PitchClass tonic, Mode mode) {
  const std::size_t i = static_cast<std::size_t>(tonic) % 12;
  const int number = mode == Mode::Minor ? kCamelotMinor[i] : kCamelotMajor[i];
  return std::to_string(number) + (mode == Mode::Minor ? "A" : "B");
}

std::string KeyResult::camelot() const { return key::camelot(tonic, mode); }

std::string KeyResult::text() const {
  std::string out(key::text(tonic));
  out += ' ';
  out += key::text(mode);
  return out;
}

double pearson_correlation(std::span<const double> x, const std::array<double, 12>& profile) {
  if (x.empty()) return 0.0;
  const double n = static_cast<double>(x.size());
  double sum_x = 0.0;
  for (double v : x) sum_x += v;
  double sum_y = 0.0;
  for (double v : profile) sum_y += v;
  const double mean_x = sum_x / n;
  const double mean_y = sum_y / n;

  double num = 0.0;
  double var_x = 0.0;
  double var_y = 0.0;
  const std::size_t pairs = std::min<std::size_t>(x.size(), profile.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const double dx = x[i] - mean_x;
    const double dy = profile[i] - mean_y;
    num += dx * dy;
    var_x += dx * dx;
    var_y += dy * dy;
  }
  const double den = std::sqrt(var_x * var_y);
  if (den < kFlatDenominator) return 0.0;
  return num / den;
}

KeyResult key_from_chroma(const std::array<double, 12>& chroma) {
  KeyResult result;
  result.chroma = chroma;
  double best = -std::numeric_limits<double>::infinity();
  std::array<double, 12> rotated{};
  for (std::size_t tonic = 0; tonic < 12; ++tonic) {
    for (std::size_t j = 0; j < 12; ++j) rotated[j] = chroma[(tonic + j) % 12];
    const double major = pearson_correlation(rotated, kMajorProfile);
    const double minor = pearson_correlation(rotated, kMinorProfile);
    if (major > best) {
      best = major;
      result.tonic = static_cast<PitchClass>(tonic);
      result.mode = Mode::Major;
    }
    if (minor > best) {
      best = minor;
      result.tonic = static_cast<PitchClass>(tonic);
      result.mode = Mode::Minor;
    }
  }
  result.confidence = std::clamp((best + 1.0) * 0.5, 0.0, 1.0);
  return result;
}

KeyResult detect_key(std::span<const float> mono, std::uint32_t sample_rate) {
  std::array<double, 12> chroma = mean_chroma(mono, sample_rate);
  double largest = 0.0;
  for (double c : chroma) largest = std::max(largest, c);
  if (largest > 0.0) {
    for (double& c : chroma) c /= largest;
  }
  return key_from_chroma(chroma);
}

}  // namespace engine::key
