#include "engine/analysis/downbeats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/spectral.h"

namespace engine::beat_grid {
namespace {

// The pitch-class frame: about 186 ms (8192 samples at 44.1 kHz), so
// neighbouring semitones are apart from 100 Hz up.
constexpr double kFrameSecs = 0.186;
constexpr double kLowestHz = 100.0;
constexpr double kHighestHz = 2000.0;
// Beats per bar.
constexpr std::size_t kBeats = 4;
// The least mean chord change (cosine distance) and bar level change (in
// log10 units: 0.05 dB) that count as the music moving.
constexpr double kLeastHarmony = 0.01;
constexpr double kLeastLevel = 0.005;
constexpr std::size_t kDecimation = 4;

using Chroma = std::array<double, 12>;

std::size_t frame_size(double rate) {
  std::size_t n = 64;
  while (static_cast<double>(n) < kFrameSecs * rate) n *= 2;
  return n;
}

// Power per pitch class of a frame of samples at rate Hz.
Chroma chroma(platform::SpectralFrame& frame, std::span<const float> samples, double rate,
              std::vector<float>& magnitudes) {
  Chroma c{};
  frame.magnitudes(samples, magnitudes);
  const double bin_hz = rate / static_cast<double>(frame.size());
  const auto first = static_cast<std::size_t>(std::ceil(kLowestHz / bin_hz));
  const auto last = std::min(frame.bins() - 1, static_cast<std::size_t>(kHighestHz / bin_hz));
  for (std::size_t k = std::max<std::size_t>(first, 1); k <= last; ++k) {
    const double midi = 69.0 + 12.0 * std::log2(static_cast<double>(k) * bin_hz / 440.0);
    const auto pc = static_cast<std::size_t>(((static_cast<long>(std::lround(midi)) % 12) + 12) % 12);
    c[pc] += static_cast<double>(magnitudes[k]) * magnitudes[k];
  }
  return c;
}

double cosine_distance(const Chroma& a, const Chroma& b) {
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (std::size_t i = 0; i < 12; ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  if (na < 1e-20 || nb < 1e-20) return 0.0;
  return 1.0 - dot / std::sqrt(na * nb);
}

}  // namespace

std::size_t bar_offset(std::span<const float> mono, std::uint32_t sample_rate, double phase, double period) {
  const double rate = sample_rate;
  if (sample_rate == 0 || !(period > 0.0)) return 0;
  const auto at = [&](double t) { return static_cast<std::size_t>(std::max(0.0, t) * rate); };
  std::vector<double> beat_times;
  for (double t = phase; at(t + period) <= mono.size(); t += period) beat_times.push_back(t);
  const std::size_t n = beat_times.size();
  if (n < 2 * kBeats) return 0;

  // The frames are read at a quarter of the rate (a mean of every four
  // samples, flat to well above 2 kHz): a quarter of the transform's work.
  const double frame_rate = rate / kDecimation;
  platform::SpectralFrame frame(frame_size(frame_rate));
  std::vector<float> magnitudes(frame.bins());
  std::vector<float> samples(frame.size());
  std::vector<Chroma> chromas(n);
  std::vector<double> energy(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double middle = beat_times[k] + 0.5 * period;
    const double start = std::max(middle - 0.5 * static_cast<double>(frame.size()) / frame_rate, beat_times[k]);
    const std::size_t first = at(start);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::size_t j = first + i * kDecimation;
      samples[i] = j + kDecimation <= mono.size() ? 0.25f * (mono[j] + mono[j + 1] + mono[j + 2] + mono[j + 3]) : 0.0f;
    }
    chromas[k] = chroma(frame, samples, frame_rate, magnitudes);
    // Every fourth sample tells a beat's level well enough.
    double sum = 0.0;
    for (std::size_t i = at(beat_times[k]); i < at(beat_times[k] + period); i += kDecimation) {
      sum += double{mono[i]} * mono[i];
    }
    energy[k] = sum;
  }

  // The chord change into each beat and the level change of the bar from it.
  std::vector<double> harmony(n, 0.0), level(n, 0.0);
  double energy_floor = 0.0;
  for (double e : energy) energy_floor += e;
  energy_floor = 1e-4 * energy_floor / static_cast<double>(n) + 1e-20;
  for (std::size_t k = 1; k < n; ++k) harmony[k] = cosine_distance(chromas[k - 1], chromas[k]);
  for (std::size_t k = kBeats; k + kBeats <= n; ++k) {
    double before = 0.0, after = 0.0;
    for (std::size_t i = 0; i < kBeats; ++i) {
      before += energy[k - kBeats + i];
      after += energy[k + i];
    }
    level[k] = std::abs(std::log10((after + energy_floor) / (before + energy_floor)));
  }
  const auto mean = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  };
  // A cue that hardly moves anywhere (a click track's unchanging pitch, a
  // loop without a level change) is rounding, not music: left out.
  const double harmony_mean = mean(harmony), level_mean = mean(level);
  const bool harmony_moves = harmony_mean > kLeastHarmony, level_moves = level_mean > kLeastLevel;
  std::array<double, kBeats> score{};
  for (std::size_t k = 0; k < n; ++k) {
    double novelty = 0.0;
    if (harmony_moves) novelty += harmony[k] / harmony_mean;
    if (level_moves) novelty += level[k] / level_mean;
    score[k % kBeats] += novelty;
  }
  const auto best = std::max_element(score.begin(), score.end());
  return *best > 0.0 ? static_cast<std::size_t>(best - score.begin()) : 0;
}

}  // namespace engine::beat_grid
