#include "tests/support/speech.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace testsupport {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// F1, F2 and F3 (Hz) of five vowels.
constexpr std::array<std::array<double, 3>, 5> kVowels = {{
    {730.0, 1090.0, 2440.0},  // a
    {530.0, 1840.0, 2480.0},  // e
    {270.0, 2290.0, 3010.0},  // i
    {570.0, 840.0, 2410.0},   // o
    {300.0, 870.0, 2240.0},   // u
}};
constexpr double kFormantWidthHz = 90.0;
constexpr double kTopHz = 4000.0;

// The vowel's spectral envelope at f: a resonance at each formant.
double envelope(const std::array<double, 3>& formants, double f) {
  double a = 0.0;
  for (double formant : formants) {
    const double x = (f - formant) / kFormantWidthHz;
    a += 1.0 / (1.0 + x * x);
  }
  return a;
}

// One syllable of `length` seconds at sample `first`, RMS `level`.
void add_syllable(std::vector<float>& mono, std::uint32_t rate, std::size_t first, double length, double level,
                  const std::array<double, 3>& vowel, double pitch, double glide) {
  const auto n = static_cast<std::size_t>(length * rate);
  std::vector<double> voice(n, 0.0);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / n;
    const double f0 = pitch * (1.0 + glide * (x - 0.5));
    phase += kTwoPi * f0 / rate;
    double v = 0.0;
    for (int k = 1; k * f0 < kTopHz; ++k) v += envelope(vowel, k * f0) * std::sin(k * phase) / k;
    // 15 ms in and 40 ms out, as a spoken syllable rises and falls.
    const double t = static_cast<double>(i) / rate;
    const double gain = std::min({1.0, t / 0.015, (length - t) / 0.04});
    voice[i] = v * std::max(gain, 0.0);
  }
  double energy = 0.0;
  for (double v : voice) energy += v * v;
  const double scale = energy > 0.0 ? level / std::sqrt(energy / static_cast<double>(n)) : 0.0;
  for (std::size_t i = 0; i < n && first + i < mono.size(); ++i)
    mono[first + i] += static_cast<float>(voice[i] * scale);
}

}  // namespace

void add_speech(std::vector<float>& mono, std::uint32_t rate, double start, double end, double level,
                std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> syllable(0.12, 0.22);
  std::uniform_real_distribution<double> gap(0.03, 0.08);
  std::uniform_real_distribution<double> pitch(105.0, 135.0);
  std::uniform_real_distribution<double> glide(-0.15, 0.15);
  std::uniform_int_distribution<std::size_t> vowel(0, kVowels.size() - 1);
  for (double t = start; t < end;) {
    double length = syllable(rng);
    // The last syllable ends the speech where asked.
    if (end - (t + length) < 0.15) length = end - t;
    add_syllable(mono, rate, static_cast<std::size_t>(std::llround(t * rate)), length, level, kVowels[vowel(rng)],
                 pitch(rng), glide(rng));
    t += length + gap(rng);
  }
}

void add_noise(std::vector<float>& mono, double rms, std::mt19937& rng) {
  // Uniform noise on [-a, a] has an RMS of a / sqrt(3).
  std::uniform_real_distribution<double> noise(-rms * std::sqrt(3.0), rms * std::sqrt(3.0));
  for (float& v : mono) v += static_cast<float>(noise(rng));
}

}  // namespace testsupport
