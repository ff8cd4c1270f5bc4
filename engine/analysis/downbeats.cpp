#include "engine/analysis/downbeats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/spectral.h"

namespace engine::beat_grid {
namespace {

// The pitch-class frame: the power of two of samples nearest below 1.2 ×
// 186 ms (1024 samples of the song read at 5.5 or 6 kHz: 186 or 171 ms), so
// neighbouring semitones are apart from 100 Hz up.
constexpr double kFrameSecs = 0.186;
constexpr double kLowestHz = 100.0;
constexpr double kHighestHz = 2000.0;
// Beats per bar.
constexpr std::size_t kBeats = 4;
// The bass band (Hz), read from the same frames: a new bass note changes
// its spectrum.
constexpr double kBassLowHz = 30.0;
constexpr double kBassHighHz = 250.0;
// The least mean change (cosine distance) of the chords or of the bass
// that counts as the music moving.
constexpr double kLeastChange = 0.01;
constexpr std::size_t kDecimation = 8;
// How far (s) from a beat a low-band hit counts as on it, and by how much
// the share of beats with a hit must differ between two places in the bar
// for the hits to tell the bar: a kick on every beat tells nothing.
constexpr double kKickReach = 0.015;
constexpr double kLeastKickContrast = 0.25;

using Chroma = std::array<double, 12>;

std::size_t frame_size(double rate) {
  std::size_t n = 64;
  while (static_cast<double>(2 * n) <= 1.2 * kFrameSecs * rate) n *= 2;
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

template <typename T>
double cosine_distance(std::span<const T> a, std::span<const T> b) {
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    dot += double{a[i]} * b[i];
    na += double{a[i]} * a[i];
    nb += double{b[i]} * b[i];
  }
  if (na < 1e-20 || nb < 1e-20) return 0.0;
  return 1.0 - dot / std::sqrt(na * nb);
}

// 1 for each beat with a low-band hit within kKickReach of it, else 0.
// hits ascend by attack.
std::vector<double> hits_on(std::span<const KickHit> hits, std::span<const double> beat_times) {
  std::vector<double> out;
  out.reserve(beat_times.size());
  for (double t : beat_times) {
    const auto it = std::lower_bound(hits.begin(), hits.end(), t - kKickReach,
                                     [](const KickHit& h, double x) { return h.attack < x; });
    out.push_back(it != hits.end() && it->attack <= t + kKickReach ? 1.0 : 0.0);
  }
  return out;
}

}  // namespace

std::size_t bar_offset(std::span<const float> mono, std::uint32_t sample_rate, double phase, double period,
                       std::span<const KickHit> hits) {
  const double rate = sample_rate;
  if (sample_rate == 0 || !(period > 0.0)) return 0;
  const auto at = [&](double t) { return static_cast<std::size_t>(std::max(0.0, t) * rate); };
  std::vector<double> beat_times;
  for (double t = phase; at(t + period) <= mono.size(); t += period) beat_times.push_back(t);
  const std::size_t n = beat_times.size();
  if (n < 2 * kBeats) return 0;

  // The frames are read at an eighth of the rate (a mean of every eight
  // samples, within 2 dB up to 2 kHz at 44.1 kHz): an eighth of the
  // transform's work.
  const double frame_rate = rate / kDecimation;
  platform::SpectralFrame frame(frame_size(frame_rate));
  std::vector<float> magnitudes(frame.bins());
  std::vector<float> samples(frame.size());
  std::vector<Chroma> chromas(n);
  const double bin_hz = frame_rate / static_cast<double>(frame.size());
  const auto bass_first = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(kBassLowHz / bin_hz)));
  const auto bass_last =
      std::max(bass_first, std::min(frame.bins() - 1, static_cast<std::size_t>(kBassHighHz / bin_hz)));
  const std::size_t bass_bins = bass_last - bass_first + 1;
  std::vector<float> bass(n * bass_bins);
  for (std::size_t k = 0; k < n; ++k) {
    const double middle = beat_times[k] + 0.5 * period;
    const double start = std::max(middle - 0.5 * static_cast<double>(frame.size()) / frame_rate, beat_times[k]);
    const std::size_t first = at(start);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::size_t j = first + i * kDecimation;
      float sum = 0.0f;
      if (j + kDecimation <= mono.size()) {
        for (std::size_t d = 0; d < kDecimation; ++d) sum += mono[j + d];
      }
      samples[i] = sum / static_cast<float>(kDecimation);
    }
    chromas[k] = chroma(frame, samples, frame_rate, magnitudes);
    std::copy_n(magnitudes.begin() + static_cast<std::ptrdiff_t>(bass_first), bass_bins,
                bass.begin() + static_cast<std::ptrdiff_t>(k * bass_bins));
  }

  // The chord change and the bass change into each beat, and whether a
  // low-band hit lies on it.
  std::vector<double> harmony(n, 0.0), bass_change(n, 0.0);
  const std::span<const float> bass_all(bass);
  for (std::size_t k = 1; k < n; ++k) {
    harmony[k] = cosine_distance<double>(chromas[k - 1], chromas[k]);
    bass_change[k] =
        cosine_distance(bass_all.subspan((k - 1) * bass_bins, bass_bins), bass_all.subspan(k * bass_bins, bass_bins));
  }
  const std::vector<double> on_hit = hits_on(hits, beat_times);
  const auto mean = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  };
  // A cue that hardly moves anywhere (a click track's unchanging pitch, a
  // loop on one chord, a kick on every beat) is rounding, not music: left
  // out.
  const double harmony_mean = mean(harmony), bass_mean = mean(bass_change), hit_mean = mean(on_hit);
  std::array<double, kBeats> hit_share{}, places{};
  for (std::size_t k = 0; k < n; ++k) {
    hit_share[k % kBeats] += on_hit[k];
    places[k % kBeats] += 1.0;
  }
  for (std::size_t j = 0; j < kBeats; ++j) hit_share[j] /= places[j];
  const auto [fewest, most] = std::minmax_element(hit_share.begin(), hit_share.end());
  const bool harmony_moves = harmony_mean > kLeastChange, bass_moves = bass_mean > kLeastChange;
  const bool hits_tell = *most - *fewest >= kLeastKickContrast;
  std::array<double, kBeats> score{};
  for (std::size_t k = 0; k < n; ++k) {
    double novelty = 0.0;
    if (harmony_moves) novelty += harmony[k] / harmony_mean;
    if (bass_moves) novelty += bass_change[k] / bass_mean;
    if (hits_tell) novelty += on_hit[k] / hit_mean;
    score[k % kBeats] += novelty;
  }
  const auto best = std::max_element(score.begin(), score.end());
  return *best > 0.0 ? static_cast<std::size_t>(best - score.begin()) : 0;
}

}  // namespace engine::beat_grid
