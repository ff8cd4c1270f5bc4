// The records the song library reads and writes: one stored song, one timed
// lyric word, and the results of the word and rhyme queries.  Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// One row of the songs table, fields in column (and JSON key) order.
struct LibrarySong {
  std::int64_t id = 0;
  std::string path;
  std::string title;
  double bpm = 0.0;
  double bpm_confidence = 0.0;
  std::string key_name;  // "C major" style
  std::string camelot;   // "8B" style; "?" for a sample
  double key_confidence = 0.0;
  double duration_secs = 0.0;
  double lufs = 0.0;   // integrated loudness, dB
  std::string energy;  // "low", "medium" or "high"
  std::string source;  // source tag, e.g. "watch_folder"
  std::uint32_t channels = 0;
  std::string date_added;   // "YYYY-MM-DD HH:MM:SS" UTC, as stored
  std::string artwork_url;  // "" when none

  friend bool operator==(const LibrarySong&, const LibrarySong&) = default;
};

// One stored lyric word; times in seconds from the start of the song.
struct TimestampedWordData {
  std::string word;
  double start_secs = 0.0;
  double end_secs = 0.0;
  double confidence = 1.0;  // 0 … 1

  friend bool operator==(const TimestampedWordData&, const TimestampedWordData&) = default;
};

// A word of the source song paired with a word of a matched song.
struct WordPairMatch {
  std::string word;                     // the source song's word, lower-cased
  double source_time = 0.0;             // its start in the source song, seconds
  double match_time = 0.0;              // the matched word's start, seconds
  std::string match_type;               // "exact" or "rhyme"
  std::optional<std::string> alt_word;  // the matched word, for "rhyme" only

  friend bool operator==(const WordPairMatch&, const WordPairMatch&) = default;
};

// One ranked song of a word or rhyme query.
struct WordMatchResult {
  LibrarySong song;
  std::vector<WordPairMatch> matches;
  double total_score = 0.0;

  friend bool operator==(const WordMatchResult&, const WordMatchResult&) = default;
};

// One stored word that rhymes with a query word.
struct RhymeMatch {
  std::int64_t song_id = 0;
  std::string song_title;
  std::string rhyming_word;     // the word as stored
  double timestamp_secs = 0.0;  // its start, seconds
  std::string rime_key;         // the query word's key

  friend bool operator==(const RhymeMatch&, const RhymeMatch&) = default;
};

}  // namespace desktop
