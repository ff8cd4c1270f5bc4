// The transition scorer: measures on the audio how well a candidate pair
// leaves song A at the start of its zone_a and enters song B at the start of
// its zone_b.  Six sub-scores (energy trend across the zones, spectral
// complementarity, onset-rhythm fit, beat position in the bar, phrase
// proximity, bar-energy slopes) join the pair's tempo and key matches; the
// weighted sum of the eight is the total.  Every sub-score lies in 0 … 1,
// and one that cannot be measured (too little audio, no beat grid, no
// phrases) is the neutral 0.5.
//
// Thread rules: pure; runs on the caller's thread; avg_spectrum and the
// scoring functions make their own FFT plan (construction takes the FFT
// planner lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/analysis/beat_grid.h"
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

// What the scorer reads of one song; a view, the caller keeps the data.
struct SongInput {
  std::span<const float> mono;                       // the decoded mono mix
  std::uint32_t sample_rate = 0;                     // Hz
  const beat_grid::BeatGrid* grid = nullptr;         // none: beat position and bar energy are 0.5
  std::span<const beat_grid::PhraseBoundary> phrases;  // none: phrase is 0.5
};

// The pair scored on the two songs: energy, frequency and rhythm from the
// zones' segments (mono from the zone's start to its end, truncated to the
// song; empty when the start is at or past the end), beat position, phrase
// and bar energy at the exit (start of zone_a) and entry (start of zone_b);
// total = Σ weight × sub-score with the pair's bpm_score and key_score as
// the first two.  Weights are used as given.
ScoredTransition score_pair_with_weights(const candidates::CandidatePair& pair, const SongInput& a,
                                         const SongInput& b, const dj_profile::ScoreWeights& weights);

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
