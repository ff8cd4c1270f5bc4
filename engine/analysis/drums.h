// Drum transcription: the hits of a song, each sorted into kick, snare or
// hi-hat by where its spectrum holds its energy, and the hits of every bar
// laid on a grid of equal steps between downbeats.
//
// Method: spectral-flux onsets over 2,048-point Hann frames every 512
// samples, picked against the mean flux of the 0.2 s around them with a
// 0.05 s minimum gap; each hit's spectrum (2,048 points around its loudest
// sample) is split into a low (20–200 Hz), mid (200–2,000 Hz) and high
// (2,000–8,000 Hz) band, and a band counts when it exceeds 0.3 of the
// strongest.
//
// Thread rules: pure; runs on the caller's thread (transcribe_drums makes
// its own FFT plan, which takes the planner lock).  Neither function fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/analysis/beat_grid.h"

namespace engine::drums {

enum class DrumKind : std::uint8_t { Low = 0, Mid = 1, High = 2 };  // kick, snare, hi-hat

// One drum hit.  A plain copyable value.
struct DrumHit {
  double time = 0.0;      // seconds: the hit's loudest sample
  double velocity = 0.0;  // 0 … 1, relative to the song's strongest hit
  DrumKind kind = DrumKind::Low;
};

// The hits of one step of a bar: the largest velocity of each kind, or
// nothing when no hit of that kind falls into the step.
struct DrumStep {
  std::optional<double> kick;
  std::optional<double> snare;
  std::optional<double> hihat;
};

// One bar, from one downbeat to the next.
struct DrumBar {
  std::vector<DrumStep> steps;   // as many as the steps per bar
  std::size_t bar_index = 0;     // 0 for the bar at the first downbeat
  double time_start_secs = 0.0;  // the bar's downbeat, seconds
};

// The kind of a hit from the mean magnitudes of its low, mid and high bands,
// and its velocity before scaling to the strongest hit: a band counts when
// it is above 0.3 × the largest band (at least 1e-9).  A counting mid band
// makes a snare (velocity max(mid, high)); low and high both counting make a
// hi-hat when high > low, else a kick (max(low, high)); low alone a kick
// (low); high alone a hi-hat (high); none a snare (max(mid, high)).
struct BandKind {
  DrumKind kind;
  float raw_velocity;
};
BandKind classify_bands(float low, float mid, float high);

// The hits of mono (samples at sample_rate Hz) in time order of their
// onsets.  Empty with fewer than 2,048 samples, a zero rate, or no onset
// with 0.2 s of frames on both sides.  Band limits beyond the spectrum (very
// low rates) are cut at its last bin.
std::vector<DrumHit> transcribe_drums(std::span<const float> mono, std::uint32_t sample_rate);

// One bar per pair of consecutive downbeats of grid, each with
// steps_per_bar steps; a hit at time t with s ≤ t < e of bar [s, e) goes to
// step floor((t − s) ÷ step length), at most the last.  Empty with 0 steps
// or fewer than two downbeats.
std::vector<DrumBar> to_step_grid(std::span<const DrumHit> hits, const beat_grid::BeatGrid& grid,
                                  std::size_t steps_per_bar);

}  // namespace engine::drums
