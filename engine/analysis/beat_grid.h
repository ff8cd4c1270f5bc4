// A song's musical time: an evenly spaced beat grid at the detected tempo
// with a downbeat on every fourth beat, the RMS energy of every bar, and how
// alike two runs of those energies are.
// The phrases (phrases.h) and sections (sections.h) are found on it.
//
// Thread rules: every function here is pure and runs on the caller's thread;
// build_beat_grid and grid_from_bands make their own FFT plan for the
// downbeats (construction takes the FFT planner lock).  None of them fails: short,
// silent or degenerate input gives an empty or minimal result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine::beat_grid {

// Beat times over the whole song.  A plain copyable value.
struct BeatGrid {
  std::vector<double> beats;           // seconds, ascending: first_beat + k × beat_period below the duration
  std::vector<std::size_t> downbeats;  // indices into beats: 0, 4, 8, …
  double bpm = 0.0;                    // the tempo the grid was built from; 0 for an empty grid
  double first_beat = 0.0;             // seconds, the first downbeat: 0 ≤ first_beat < 4 × beat_period
  double beat_period = 0.0;            // 60 ÷ bpm seconds; 0 for an empty grid
};

// Lays the grid over mono (samples at sample_rate Hz) at bpm.  Its phase
// is where the onsets of every band agree (the kick and snare reach across
// the spectrum; off-beat hats, basses and stabs do not), put on the kick
// attacks near it to about a millisecond, or on another quarter of the beat
// when that holds far more kicks (beat_phase.h, kick_attacks.h); a phase
// within 9 ms of a period boundary counts as 0.  first_beat is the first
// downbeat: the one of the first four grid beats at or after 0 whose place
// in the bar the music changes on most, so 0 ≤ first_beat < 4 ×
// beat_period.  Where twice bpm is still a dance tempo (182 BPM at most)
// and the bar of the grid at twice bpm starts between two of these beats,
// the song is a fast one counted in half time: every beat moves half a
// period, onto the fast bar's side, and first_beat is that bar's start.
// Silence or audio shorter than a few milliseconds gives first_beat 0.  A
// bpm that is zero, negative or not finite, a zero rate, or a period
// shorter than one sample gives an empty grid (no beats, no downbeats, bpm,
// first_beat and beat_period 0).
BeatGrid build_beat_grid(std::span<const float> mono, std::uint32_t sample_rate, double bpm);

// The grid as the analysis lays it after the tempo detection: as
// build_beat_grid.  It reads the samples at a millisecond, finer than the
// frames of the tempo's onset envelopes, so it takes none of them.
BeatGrid grid_from_bands(std::span<const float> mono, std::uint32_t sample_rate, double bpm);

// The time in seconds of bar `bar` (the bar that starts at downbeat `bar`);
// a bar past the end maps to the last downbeat.  0.0 for a grid without
// beats or downbeats.
double bar_time(const BeatGrid& grid, std::size_t bar);

// One RMS value per bar, over the mono samples from each downbeat to the
// next (the part after the last downbeat is not a bar); 0.0 for a bar
// without samples.  Empty with fewer than two downbeats.
std::vector<double> per_bar_energy(std::span<const float> mono, std::uint32_t sample_rate, const BeatGrid& grid);

// The cosine similarity of two runs of bar energies, over the first
// min(a.size(), b.size()) bars of each; none when either run is silent (a
// sum of squares below 1e-12), where the cosine means nothing.
std::optional<double> bar_energy_similarity(std::span<const double> a, std::span<const double> b);

}  // namespace engine::beat_grid
