// Beat grid: a constant grid at the detected tempo, its phase where the
// onsets of every band agree (beat_phase.h), moved onto the kick attacks
// near it to about a millisecond, or to another quarter of the beat when
// that clearly holds the kicks (kick_attacks.h); a phase within kStartSnap
// of a period boundary becomes 0, and of the first four beats the one
// whose position in the bar changes most starts the first bar
// (downbeats.h), found at twice the tempo first where a song may be
// counted in half time.  The grid's period is 60 ÷ bpm.
#include "engine/analysis/beat_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/beat_phase.h"
#include "engine/analysis/downbeats.h"
#include "engine/analysis/kick_attacks.h"
#include "platform/sample_time.h"

namespace engine::beat_grid {
namespace {

// Seconds: a grid beat this close to the song's start is taken as a beat at
// 0.  The phase lands within a millisecond or two on drums, but short clicks
// and sharp synth attacks are found a few milliseconds early; a song that opens on such a beat must keep it as its
// first beat (and first downbeat).  Under 10 ms, so a song whose first beat really lies just before a period boundary
// is still gridded within 10 ms.
constexpr double kStartSnap = 0.009;

// BPM: the top of the tempo's dance range (bpm.h); a tempo whose double
// lies at or below it may be a fast song counted in half time.
constexpr double kFastestDance = 182.0;

// Beats per bar: every fourth beat is a downbeat.
constexpr std::size_t kBeatsPerBar = 4;

// A phase within kStartSnap of a period boundary is a beat at the very
// start: one measured a little early is the song's opening beat, not one
// the song has cut off, and one a little late is the same beat.  Seconds.
double snapped(double phase, double period) {
  if (phase < kStartSnap || !(phase < period - kStartSnap)) return 0.0;
  return phase;
}

// The first downbeat of the grid phase + k × period: of its first four
// beats, the one whose place in the bar the music changes on most.  Where
// the tempo's double is a dance tempo too, the song may be a fast one
// counted in half time, and then the fast pulse's backbeat (the snare on 2
// and 4, often its loudest hit) recurs at the slow period just as its
// beats do: the onsets cannot tell the two apart, but the bar can, as the
// chords, the bass and the kick change on its first beat.  So the fast
// pulse's bar is found first; one that starts on a fast beat between two
// slow ones shows a song in half time whose slow beats lie half a period
// later, and its bar is the song's.
double first_downbeat(std::span<const float> mono, std::uint32_t sample_rate, double bpm, double phase,
                      std::span<const KickHit> kicks) {
  const double period = 60.0 / bpm;
  if (2.0 * bpm <= kFastestDance) {
    const double fast_period = 0.5 * period;
    const std::size_t fast = bar_offset(mono, sample_rate, phase, fast_period, kicks);
    if (fast % 2 == 1) return phase + static_cast<double>(fast) * fast_period;
  }
  return phase + static_cast<double>(bar_offset(mono, sample_rate, phase, period, kicks)) * period;
}

}  // namespace

BeatGrid build_beat_grid(std::span<const float> mono, std::uint32_t sample_rate, double bpm) {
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
  const double duration = static_cast<double>(mono.size()) / rate;
  const std::vector<KickHit> kicks = kick_hits(mono, sample_rate);
  const double coarse = band_phase(mono, sample_rate, period);
  const double phase = snapped(kick_phase(kicks, duration, period, coarse), period);
  grid.first_beat = first_downbeat(mono, sample_rate, bpm, phase, kicks);
  for (double t = grid.first_beat; t < duration; t += period) grid.beats.push_back(t);
  for (std::size_t i = 0; i < grid.beats.size(); i += kBeatsPerBar) grid.downbeats.push_back(i);
  return grid;
}

BeatGrid grid_from_bands(std::span<const float> mono, std::uint32_t sample_rate, double bpm) {
  return build_beat_grid(mono, sample_rate, bpm);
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

std::optional<double> bar_energy_similarity(std::span<const double> a, std::span<const double> b) {
  constexpr double kSilentEnergy = 1e-12;
  const std::size_t n = std::min(a.size(), b.size());
  double dot = 0.0;
  double sa = 0.0;
  double sb = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    dot += a[i] * b[i];
    sa += a[i] * a[i];
    sb += b[i] * b[i];
  }
  if (sa < kSilentEnergy || sb < kSilentEnergy) return std::nullopt;
  return dot / (std::sqrt(sa) * std::sqrt(sb));
}

}  // namespace engine::beat_grid
