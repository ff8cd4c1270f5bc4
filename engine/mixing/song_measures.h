// What the transition finder measures of one song alone: the loudness and
// peak that its loudness match reads, where the song's audible music ends
// (so that no transition enters it too late), and the bar energies and
// zone measures that its scorer reads.  None of them depends on the song it is
// paired with, so a caller that finds several transitions of one song (a
// DJ blending the same two songs again, a set list) measures each song
// once and hands the measures to every find, which then reads the whole
// song's audio no more.
//
// Thread rules: pure; runs on the caller's thread; makes its own FFT plan
// (construction takes the FFT planner lock).
#pragma once

#include "engine/analysis/normalize.h"
#include "engine/engine.h"
#include "engine/mixing/scorer.h"

namespace engine {

// The measures of one analysed song at its own sample rate.  A plain value.
struct SongMeasures {
  double loudness = normalize::kSilentLoudness;  // measure_loudness of the mono mix, dB
  float peak = 0.0f;                             // largest |sample| of the left and right channels
  double audible_end = 0.0;                      // audible_end of the audio, seconds
  scorer::SongMeasures scoring;                  // over the song's grid and each of its zones, in order
};

// A song's music is audible in a block of kAudibleBlockSecs whose RMS over
// both channels lies within kAudibleRangeDb of the song's peak sample: the
// music itself, a quiet outro and the body of a fade-out count, a trailing
// reverb far below them or dither does not.
inline constexpr double kAudibleBlockSecs = 0.05;
inline constexpr double kAudibleRangeDb = 50.0;

// Where the audible music of audio ends, seconds from its start: the end of
// its last audible block (blocks counted from the start, the last one
// perhaps short), for a song whose peak over both channels is peak.  Reads
// the song from its end back to that block only.  0 for silence or no
// samples.
double audible_end(const AudioData& audio, float peak);

// What the scorer reads of the song: its mono mix, rate, grid and phrases,
// with measures when given (which must be of this very song).
scorer::SongInput scorer_input(const SongAnalysis& song, const SongMeasures* measures = nullptr);

// The measures of song, which has audio (as every analysis has).
SongMeasures measure_song(const SongAnalysis& song);

}  // namespace engine
