// The records of a song's transcribed lyrics, and the normal form of a
// transcribed word under which words are stored and matched.
//
// Thread rules: plain values; normalize_word is pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The normalised form of a transcribed word: only the code points of text
// that are letters (L*) or decimal digits (Nd), or the ASCII apostrophe,
// each lower-cased with its full Unicode mapping.  Empty when text holds
// none (punctuation only); ill-formed UTF-8 counts as U+FFFD and is dropped.
// Pure.
std::string normalize_word(std::string_view text);

// One transcribed word.  A plain copyable value.
struct TimestampedWord {
  std::string word;          // normalize_word(text); never empty for a word that was made
  std::string text;          // the trimmed token texts joined, punctuation included
  double start = 0.0;        // seconds
  double end = 0.0;          // seconds
  double probability = 0.0;  // 0 … 1, the speech model's token probability
};

// A song's transcribed lyrics.  A plain copyable value.
struct LyricResult {
  std::vector<TimestampedWord> words;  // in transcription order
  std::string language = "en";
  bool has_vocals = false;  // false when the song is judged to have no sung words
};

}  // namespace engine
