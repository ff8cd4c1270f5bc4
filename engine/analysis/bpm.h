// Tempo detection: a spectral-flux onset envelope, its autocorrelation over
// the lags of 60 to 200 BPM, a sub-frame refinement of the winning lag, and
// a choice among that tempo, its double, half, 3:2, 2:3, 5:2 and 2:5 by the evidence
// of the beats themselves (kicks on every beat, kick and snare alternating,
// whole bars) with a bias towards the dance range.
//
// Thread rules: every function here is pure and runs on the caller's thread;
// each call makes its own FFT plan (construction takes the FFT planner lock).
#pragma once

#include <cstdint>
#include <span>

#include "engine/analysis/onset_envelope.h"

namespace engine::bpm {

struct TempoEstimate {
  double bpm = 120.0;       // beats per minute, positive
  double confidence = 0.0;  // 0 … 1
};

// The tempo of a mono mix at sample_rate (Hz).  The envelope lag of 60 to
// 200 BPM with the strongest autocorrelation, refined to a fraction of a
// frame, gives a first tempo; of it, its double, half, 3:2, 2:3, 5:2 and 2:5 (those
// within 60 … 200 BPM) the one is taken whose beats carry the onsets best
// (the kick on every beat, or kick and snare alternating beat by beat) and
// whose bars of four beats repeat in every band, with a bias towards
// 85 … 182 BPM and against tempos below 78, the faster of two readings the
// evidence cannot tell apart.  A tempo still below 78 is doubled when its
// double is nearly as periodic or its hats play eight to the beat (the
// dance range as DJs count it).  The confidence is the autocorrelation at
// the chosen tempo's lag, interpolated between whole lags and clamped to
// 0 … 1.  Never fails: too short (fewer than 2048 + 3 × 512 samples), flat,
// silent or non-finite input, or a rate too low for a lag of one frame in
// the range, gives 120 BPM, confidence 0.
TempoEstimate detect_bpm(std::span<const float> mono, std::uint32_t sample_rate);

// As detect_bpm, from the band envelopes of audio at sample_rate (Hz)
// already made by onset_bands.  The four must have the same length.
TempoEstimate tempo_from_bands(const OnsetBands& bands, std::uint32_t sample_rate);

}  // namespace engine::bpm
