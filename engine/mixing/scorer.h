// The transition scorer: measures on the audio how well a candidate pair
// leaves song A at the start of its zone_a and enters song B at the start of
// its zone_b.  Six sub-scores (energy trend across the zones, spectral
// complementarity, onset-rhythm fit, beat position in the bar, phrase
// proximity, bar-energy slopes) join the pair's tempo and key matches; the
// weighted sum of the eight is the total.  Every sub-score lies in 0 … 1,
// and one that cannot be measured (too little audio, no beat grid, no
// phrases) is the neutral 0.5.
//
// Thread rules: pure; runs on the caller's thread; avg_spectrum, the
// measuring and the scoring functions make their own FFT plan
// (construction takes the FFT planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/phrases.h"
#include "engine/mixing/candidate_pairs.h"
#include "engine/mixing/score_weights.h"

namespace engine::scorer {

// One scored pair.  A plain value.
struct ScoredTransition {
  double energy = 0.0;         // A falls across zone_a, B rises across zone_b
  double frequency = 0.0;      // 1 − ½ × spectral overlap: 0.5 for identical spectra
  double rhythm = 0.0;         // median onset spacings equal, double or half
  double beat_position = 0.0;  // both points on strong beats, same place in the bar
  double phrase = 0.0;         // both points near phrase boundaries
  double bar_energy = 0.0;     // A's bars fall before the exit while B's rise after the entry
  double total = 0.0;          // weighted sum of the eight sub-scores
  candidates::CandidatePair pair;
};

// What the scorer measures of one zone of one song, whatever the zone is
// paired with: the energy trend, the average spectrum and the onset spacing
// of its segment.  A plain value.
struct ZoneMeasures {
  double start = 0.0;  // the zone measured, seconds
  double end = 0.0;
  std::size_t energy_steps = 0;  // energy frames − 1; 0 for fewer than two frames (energy is then 0.5)
  std::size_t falling = 0;       // steps to a frame whose RMS is not above the one before
  std::size_t rising = 0;        // steps to a frame whose RMS is above it
  std::vector<double> spectrum;  // avg_spectrum of the segment
  double onset_spacing = 0.0;    // median spacing of the segment's onsets, samples; 0 with fewer than two
};

// What the scorer measures of one song alone, so that it can be measured
// once for every pair and every call that scores the song.  A plain value.
struct SongMeasures {
  std::vector<double> bar_energies;  // per_bar_energy over the song's grid; empty without a grid
  std::vector<ZoneMeasures> zones;   // the zones measured, in the order given
};

// What the scorer reads of one song; a view, the caller keeps the data.
struct SongInput {
  std::span<const float> mono;                         // the decoded mono mix
  std::uint32_t sample_rate = 0;                       // Hz
  const beat_grid::BeatGrid* grid = nullptr;           // none: beat position and bar energy are 0.5
  std::span<const beat_grid::PhraseBoundary> phrases;  // none: phrase is 0.5
  // Made beforehand by measure_song of this very input (its mono, rate and
  // grid); none, or a zone it lacks, is measured by the scoring call.
  const SongMeasures* measures = nullptr;
};

// The measures of the segment of zone (as score_pair_with_weights cuts it).
ZoneMeasures measure_zone(const SongInput& song, const candidates::Zone& zone);

// The song's bar energies and the measures of each of zones, in order.
// Scoring with them gives exactly the scores measured afresh.
SongMeasures measure_song(const SongInput& song, std::span<const candidates::Zone> zones);

// The pair scored on the two songs: energy, frequency and rhythm from the
// zones' segments (mono from the zone's start to its end, truncated to the
// song; empty when the start is at or past the end), beat position, phrase
// and bar energy at the exit (start of zone_a) and entry (start of zone_b);
// total = Σ weight × sub-score with the pair's bpm_score and key_score as
// the first two.  Weights are used as given.  A zone is measured once per
// call, or not at all when the song's measures hold it (the same start and
// end).
ScoredTransition score_pair_with_weights(const candidates::CandidatePair& pair, const SongInput& a, const SongInput& b,
                                         const dj_profile::ScoreWeights& weights);

// Every pair scored, sorted by total, highest first; stable, so equal totals
// keep the input order, and a NaN total (only NaN samples make one) sorts
// last.  Nothing is dropped.
std::vector<ScoredTransition> score_candidates_with_weights(std::span<const candidates::CandidatePair> pairs,
                                                            const SongInput& a, const SongInput& b,
                                                            const dj_profile::ScoreWeights& weights);

// The average magnitude spectrum: 2048-sample frames every 1024 samples,
// symmetric Hann window, unscaled forward FFT, magnitudes of bins 0 … 1024
// averaged over the frames.  1025 values, or none for fewer than 2048
// samples.
std::vector<double> avg_spectrum(std::span<const float> samples);

// Onset positions in samples, ascending: frames of 1024 samples every 512
// whose energy rise over the previous frame is positive and larger than the
// rises of both neighbouring frames.  None for fewer than 2048 samples.
std::vector<std::size_t> compute_onsets(std::span<const float> samples);

// The index of the beat at, or else last before, secs (0 when secs precedes
// every beat) and the fraction of a beat by which secs lies past it,
// clamped to 0 … 1.  (0, 0.0) for a grid without beats or with a
// non-positive beat period.
std::pair<std::size_t, double> nearest_beat(const beat_grid::BeatGrid& grid, double secs);

// The beat-position sub-score of leaving A at exit_secs and entering B at
// entry_secs: how close the two points lie in their bars (full at the same
// place, none from an eighth of a bar apart), scaled by how strongly each
// sits on a beat (1.0 within 0.15 of a beat, 0.55 within 0.3, else 0.1)
// and how strong that beat is in its bar (1.0, 0.5, 0.7, 0.5).
double score_beat_position(const beat_grid::BeatGrid& grid_a, const beat_grid::BeatGrid& grid_b, double exit_secs,
                           double entry_secs);

// The sum of squares, in f32 and in sample order, of each of the count
// frames of `frame` samples that start every hop samples; the caller keeps
// every frame inside samples.
std::vector<float> frame_square_sums(std::span<const float> samples, std::size_t frame, std::size_t hop,
                                     std::size_t count);

// The median: 0.0 for no values, the middle value of an odd count, the mean
// of the two middle values of an even count.
double median(std::span<const double> values);

}  // namespace engine::scorer
