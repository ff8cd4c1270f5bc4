// The last step of a transcription: the words of a song with too little
// voice are dropped as hallucinated, the others are kept only where the song
// is sung, and each kept word's start moves to the acoustic onset near it.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/lyrics/lyrics.h"

namespace engine::vocals {

// A song whose vocal spans cover at most this share of it is nearly
// voiceless...
inline constexpr double kVoicelessShare = 0.02;
// ...and its words are dropped when their mean probability is at most this.
inline constexpr double kVoicelessMeanProbability = 0.35;

// The LyricResult of words transcribed from mono samples at sample_rate (Hz,
// the samples' own rate, not the model's): no words, or a nearly voiceless
// song (vocal spans over at most 2 % of its length) whose words have a mean
// probability of at most 0.35, give no words and has_vocals false.
// Otherwise the words that start inside a vocal span (both ends included)
// are kept in order, each start moved to snap_to_acoustic_onset when one is
// found before the word's end and no word kept before it starts there
// (within 10 ms, the onset search's hop); else the start stays.  The end
// always stays.  has_vocals is whether any word was kept.  The language is
// always "en".
LyricResult keep_sung_words(std::vector<TimestampedWord> words, std::span<const float> mono, std::uint32_t sample_rate);

}  // namespace engine::vocals
