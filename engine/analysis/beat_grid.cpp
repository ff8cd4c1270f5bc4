// Beat grid: a constant grid at the detected tempo, its phase on the kick
// attacks and its bars on the downbeats.  The grid's period is 60 ÷ bpm.
// A coarse phase comes from onset-envelope folding: the phase within a
// period at which an onset envelope of the whole song, linearly
// interpolated at every grid position and summed, is largest.  That
// envelope is the spectral flux of the whole spectrum plus kLowWeight times
// the flux below bpm::kLowBandHz, each divided by its mean, tried every
// kPhaseStep samples and refined by a parabola; envelope frame k stands for
// an onset at sample k × hop + kOnsetOffset.  The kick attacks near it (or
// near the off-beat, when those are clearly the kicks) then set the phase
// to about a millisecond (kick_attacks.h), a phase within kStartSnap of a
// period boundary becomes 0, and of the first four beats the one whose
// position in the bar changes most starts the first bar (downbeats.h).
#include "engine/analysis/beat_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/bpm.h"
#include "engine/analysis/downbeats.h"
#include "engine/analysis/kick_attacks.h"
#include "platform/sample_time.h"

namespace engine::beat_grid {
namespace {

// Samples between tried phases: an eighth of an envelope hop (1.45 ms at
// 44.1 kHz), fine enough for the parabola to land within a millisecond.
constexpr double kPhaseStep = static_cast<double>(bpm::kHop) / 8.0;

// Where in its frame an onset raises the flux most, in samples from the
// frame's start.  A frame starting at sample s covers s … s + 2048 under a
// Hann window, and its flux is its rise in magnitude over the frame 512
// samples before.  An abrupt onset at sample o spreads over every bin with
// the window's weight at o − s, so the rise is largest when the onset has
// just passed the window's middle.  Measured on generated songs (kick
// drums, hats, bass notes), the folded flux peaks 1048 samples in at 22.05,
// 44.1, 48 and 96 kHz alike, and the grid lands within a millisecond or two
// of the true beats.  At 11 and 8 kHz, where a frame spans a quarter of a
// second and the drums' decay falls inside it, the peak comes later and the
// grid sits 6 to 12 ms early.
constexpr double kOnsetOffset = 1048.0;

// Seconds: a grid beat this close to the song's start is taken as a beat at
// 0.  The phase lands within a millisecond or two on drums, but short clicks
// and sharp synth attacks peak in an earlier frame and are found about 5 ms
// early; a song that opens on such a beat must keep it as its first beat
// (and first downbeat).  Under 10 ms, so a song whose first beat really
// lies just before a period boundary is still gridded within 10 ms.
constexpr double kStartSnap = 0.009;

// How much more the low band's flux counts than the whole spectrum's, each
// relative to its mean.  At 2, off-beat hi-hats up to half the kick's level,
// open or closed, a clap on 2 and 4 and a bass line on the off-beats as loud
// as the kick all leave the grid on the kicks.
constexpr double kLowWeight = 2.0;

// Beats per bar: every fourth beat is a downbeat.
constexpr std::size_t kBeatsPerBar = 4;

// The envelope summed over the grid positions phase, phase + period, …
// (samples), each position read by linear interpolation between frames.
// Frame 0 is left out: its flux is the whole magnitude of the first frame,
// not a rise, and says nothing about where an onset lies.
double folded_sum(std::span<const float> envelope, double phase, double period) {
  const auto last = static_cast<double>(envelope.size() - 1);
  const auto hop = static_cast<double>(bpm::kHop);
  double sum = 0.0;
  for (double pos = phase;; pos += period) {
    const double x = (pos - kOnsetOffset) / hop;
    if (x > last) break;
    if (x < 1.0) continue;
    const auto i = static_cast<std::size_t>(x);
    const double frac = x - static_cast<double>(i);
    const double next = i + 1 < envelope.size() ? envelope[i + 1] : envelope[i];
    sum += (1.0 - frac) * envelope[i] + frac * next;
  }
  return sum;
}

// The phase in samples, 0 ≤ phase < period (samples), whose folded sum is
// largest, refined by a parabola through the sums one hop either side; the
// earliest of equal sums, so a silent song gets phase 0.
double best_phase(std::span<const float> envelope, double period, std::size_t sample_count) {
  if (envelope.size() < 2) return 0.0;
  // Phases at or past the last sample put no beat in the song.
  const double span = std::min(period, static_cast<double>(sample_count));
  double best = 0.0;
  double best_sum = -1.0;
  for (double phase = 0.0; phase < span; phase += kPhaseStep) {
    const double s = folded_sum(envelope, phase, period);
    if (s > best_sum) {
      best_sum = s;
      best = phase;
    }
  }
  const double hop = static_cast<double>(bpm::kHop);
  const double before = folded_sum(envelope, best - hop, period);
  const double after = folded_sum(envelope, best + hop, period);
  const double curvature = before - 2.0 * best_sum + after;
  if (curvature < 0.0) {
    best += std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) * hop;
  }
  // The refinement may step just outside 0 … period; phases are circular.
  best = std::fmod(best, period);
  if (best < 0.0) best += period;
  return best;
}

// A phase within kStartSnap of a period boundary is a beat at the very
// start: one measured a little early is the song's opening beat, not one
// the song has cut off, and one a little late is the same beat.  Seconds.
double snapped(double phase, double period) {
  if (phase < kStartSnap || !(phase < period - kStartSnap)) return 0.0;
  return phase;
}

// The envelope the phase is folded on: full ÷ mean(full) + kLowWeight ×
// low ÷ mean(low), a band without flux left out.
std::vector<float> beat_envelope(const bpm::OnsetBands& bands) {
  const auto mean = [](std::span<const float> v) {
    double sum = 0.0;
    for (float x : v) sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
  };
  const double full_mean = mean(bands.full);
  const double low_mean = bands.low.size() == bands.full.size() ? mean(bands.low) : 0.0;
  const double full_scale = full_mean > 0.0 ? 1.0 / full_mean : 0.0;
  const double low_scale = low_mean > 0.0 ? kLowWeight / low_mean : 0.0;
  std::vector<float> out(bands.full.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double low = low_scale > 0.0 ? low_scale * bands.low[i] : 0.0;
    out[i] = static_cast<float>(full_scale * bands.full[i] + low);
  }
  return out;
}

}  // namespace

BeatGrid build_beat_grid(std::span<const float> mono, std::uint32_t sample_rate, double bpm) {
  return grid_from_bands(mono, bpm::onset_bands(mono, sample_rate), sample_rate, bpm);
}

BeatGrid grid_from_bands(std::span<const float> mono, const bpm::OnsetBands& bands, std::uint32_t sample_rate,
                         double bpm) {
  BeatGrid grid;
  if (!std::isfinite(bpm) || bpm <= 0.0 || sample_rate == 0) return grid;
  const double period = 60.0 / bpm;
  const double rate = sample_rate;
  // A period under one sample would list more beats than samples, and one
  // far below the spacing of doubles near the song's end would never end;
  // a tempo so slow that its period overflows has no grid either.
  if (!(period * rate >= 1.0) || !std::isfinite(period)) return grid;

  grid.bpm = bpm;
  grid.beat_period = period;
  const double coarse = best_phase(beat_envelope(bands), period * rate, mono.size()) / rate;
  const double phase = snapped(kick_phase(mono, sample_rate, period, coarse), period);
  grid.first_beat = phase + static_cast<double>(bar_offset(mono, sample_rate, phase, period)) * period;
  const double duration = static_cast<double>(mono.size()) / rate;
  for (double t = grid.first_beat; t < duration; t += period) grid.beats.push_back(t);
  for (std::size_t i = 0; i < grid.beats.size(); i += kBeatsPerBar) grid.downbeats.push_back(i);
  return grid;
}

double bar_time(const BeatGrid& grid, std::size_t bar) {
  if (grid.beats.empty() || grid.downbeats.empty()) return 0.0;
  const std::size_t downbeat = grid.downbeats[std::min(bar, grid.downbeats.size() - 1)];
  return grid.beats[std::min(downbeat, grid.beats.size() - 1)];
}

std::vector<double> per_bar_energy(std::span<const float> mono, std::uint32_t sample_rate, const BeatGrid& grid) {
  std::vector<double> energies;
  if (grid.downbeats.size() < 2 || grid.beats.empty()) return energies;
  energies.reserve(grid.downbeats.size() - 1);
  const auto beat_sample = [&](std::size_t downbeat) {
    const std::size_t beat = std::min(grid.downbeats[downbeat], grid.beats.size() - 1);
    return platform::time_to_sample(grid.beats[beat], sample_rate);
  };
  for (std::size_t i = 0; i + 1 < grid.downbeats.size(); ++i) {
    const std::size_t start = beat_sample(i);
    const std::size_t end = std::min(mono.size(), beat_sample(i + 1));
    if (start >= end) {
      energies.push_back(0.0);
      continue;
    }
    double sum = 0.0;
    for (std::size_t s = start; s < end; ++s) sum += static_cast<double>(mono[s]) * mono[s];
    energies.push_back(std::sqrt(sum / static_cast<double>(end - start)));
  }
  return energies;
}

}  // namespace engine::beat_grid
