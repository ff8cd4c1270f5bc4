// The result records of the library commands, as the page receives them:
// JSON objects whose keys follow the tables at the end.  The library's own
// rows go to the page field by field, unchanged: a LibrarySong under its
// column names, a TimestampedWordData as WordData, a WordMatchResult as
// WordMatchInfo and a RhymeMatch as RhymeMatchInfo.  Floats that are not
// finite are written as null.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/library/records.h"
#include "platform/json_record.h"

namespace desktop::commands {

// The library's rows under the names the page knows them by.
using WordData = TimestampedWordData;
using WordMatchInfo = WordMatchResult;
using RhymeMatchInfo = RhymeMatch;

// One stored word under the key names of library_get_lyrics.
struct LyricWordInfo {
  std::string text;
  double start = 0.0;  // seconds
  double end = 0.0;    // seconds
  double confidence = 0.0;
};

// The answer of library_get_lyrics for a song with words.
struct SongLyricsResponse {
  std::vector<LyricWordInfo> words;  // by start time
};

// The answer of library_prune_missing.
struct LibraryPruneInfo {
  std::uint64_t removed = 0;                // the length of removed_titles
  std::uint64_t kept = 0;                   // songs whose file is there, or might be
  std::vector<std::string> removed_titles;  // "{title} ({path})", in visiting order
};

// The answer of get_shared_word when the two songs share a word.
struct SharedWord {
  std::string word;     // its normal form (shared_word.h)
  double time_a = 0.0;  // start of the chosen occurrence in the first song, seconds
  double time_b = 0.0;  // start of the earliest occurrence in the second song, seconds
};

// The words as library_get_lyrics answers them: each renamed, in order.
SongLyricsResponse song_lyrics_response(const std::vector<TimestampedWordData>& words);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::LibrarySong> {
  using R = desktop::LibrarySong;
  static constexpr std::string_view name = "LibrarySong";
  static constexpr auto fields = std::tuple{Field<R, std::int64_t>{"id", &R::id},
                                            Field<R, std::string>{"path", &R::path},
                                            Field<R, std::string>{"title", &R::title},
                                            Field<R, double>{"bpm", &R::bpm},
                                            Field<R, double>{"bpm_confidence", &R::bpm_confidence},
                                            Field<R, std::string>{"key_name", &R::key_name},
                                            Field<R, std::string>{"camelot", &R::camelot},
                                            Field<R, double>{"key_confidence", &R::key_confidence},
                                            Field<R, double>{"duration_secs", &R::duration_secs},
                                            Field<R, double>{"lufs", &R::lufs},
                                            Field<R, std::string>{"energy", &R::energy},
                                            Field<R, std::string>{"source", &R::source},
                                            Field<R, std::uint32_t>{"channels", &R::channels},
                                            Field<R, std::string>{"date_added", &R::date_added},
                                            Field<R, std::string>{"artwork_url", &R::artwork_url}};
};

template <>
struct platform::json::Fields<desktop::TimestampedWordData> {
  using R = desktop::TimestampedWordData;
  static constexpr std::string_view name = "WordData";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"word", &R::word}, Field<R, double>{"start_secs", &R::start_secs},
                 Field<R, double>{"end_secs", &R::end_secs}, Field<R, double>{"confidence", &R::confidence}};
};

template <>
struct platform::json::Fields<desktop::commands::LyricWordInfo> {
  using R = desktop::commands::LyricWordInfo;
  static constexpr std::string_view name = "LyricWordInfo";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"text", &R::text}, Field<R, double>{"start", &R::start},
                 Field<R, double>{"end", &R::end}, Field<R, double>{"confidence", &R::confidence}};
};

template <>
struct platform::json::Fields<desktop::commands::SongLyricsResponse> {
  using R = desktop::commands::SongLyricsResponse;
  static constexpr std::string_view name = "SongLyricsResponse";
  static constexpr auto fields =
      std::tuple{Field<R, std::vector<desktop::commands::LyricWordInfo>>{"words", &R::words}};
};

template <>
struct platform::json::Fields<desktop::WordPairMatch> {
  using R = desktop::WordPairMatch;
  static constexpr std::string_view name = "WordPairMatch";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"word", &R::word}, Field<R, double>{"source_time", &R::source_time},
                 Field<R, double>{"match_time", &R::match_time}, Field<R, std::string>{"match_type", &R::match_type},
                 Field<R, std::optional<std::string>>{"alt_word", &R::alt_word}};
};

template <>
struct platform::json::Fields<desktop::WordMatchResult> {
  using R = desktop::WordMatchResult;
  static constexpr std::string_view name = "WordMatchInfo";
  static constexpr auto fields = std::tuple{Field<R, desktop::LibrarySong>{"song", &R::song},
                                            Field<R, std::vector<desktop::WordPairMatch>>{"matches", &R::matches},
                                            Field<R, double>{"total_score", &R::total_score}};
};

template <>
struct platform::json::Fields<desktop::RhymeMatch> {
  using R = desktop::RhymeMatch;
  static constexpr std::string_view name = "RhymeMatchInfo";
  static constexpr auto fields = std::tuple{
      Field<R, std::int64_t>{"song_id", &R::song_id}, Field<R, std::string>{"song_title", &R::song_title},
      Field<R, std::string>{"rhyming_word", &R::rhyming_word}, Field<R, double>{"timestamp_secs", &R::timestamp_secs},
      Field<R, std::string>{"rime_key", &R::rime_key}};
};

template <>
struct platform::json::Fields<desktop::commands::LibraryPruneInfo> {
  using R = desktop::commands::LibraryPruneInfo;
  static constexpr std::string_view name = "LibraryPruneInfo";
  static constexpr auto fields =
      std::tuple{Field<R, std::uint64_t>{"removed", &R::removed}, Field<R, std::uint64_t>{"kept", &R::kept},
                 Field<R, std::vector<std::string>>{"removed_titles", &R::removed_titles}};
};

template <>
struct platform::json::Fields<desktop::commands::SharedWord> {
  using R = desktop::commands::SharedWord;
  static constexpr std::string_view name = "SharedWord";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"word", &R::word}, Field<R, double>{"time_a", &R::time_a},
                 Field<R, double>{"time_b", &R::time_b}};
};
