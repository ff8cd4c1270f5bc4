// The records of the lyric and word tools, as the page sends and receives
// them: the answers of analyze_lyrics and gen_word_candidates and the choice
// that log_word_preference records.  JSON objects whose keys follow the
// tables at the end; floats that are not finite are written as null.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/library/records.h"
#include "engine/lyrics/lyrics.h"
#include "engine/lyrics/vocals.h"
#include "engine/lyrics/word_labeler.h"
#include "platform/json_record.h"

namespace desktop::commands {

// One detected stretch of singing.
struct VocalSegment {
  double start_secs = 0.0;
  double end_secs = 0.0;
  double energy = 0.0;  // the detector's 0 … 1
};

// The answer of analyze_lyrics.
struct LyricsInfo {
  bool has_vocals = false;
  std::uint64_t word_count = 0;
  std::string language;                      // always "en"
  std::vector<VocalSegment> vocal_segments;  // in time order
  double total_vocal_secs = 0.0;             // sum of end − start; 0 for none
  bool demucs_used = false;                  // the words came from the separated vocal stem
};

// One candidate start of a word, with the snippet that lets the user hear it.
struct WordCandidateInfo {
  std::string kind;  // "raw", "onset", "zerocross" or "shifted_early"
  double time_secs = 0.0;
  std::string snippet_path;  // the WAV file's path (ill-formed UTF-8 replaced)
  std::string snippet_b64;   // the whole file, standard Base64
};

// The answer of gen_word_candidates.
struct WordCandidatesResponse {
  std::int64_t song_id = 0;
  std::string word;  // as asked
  double raw_time_secs = 0.0;
  std::vector<WordCandidateInfo> candidates;  // in the candidate finder's order
};

// The argument `choice` of log_word_preference: the candidate the user
// picked among those offered.
struct WordPreferenceChoice {
  std::int64_t song_id = 0;
  std::string word;
  double raw_time_secs = 0.0;
  std::string chosen_kind;
  double chosen_time_secs = 0.0;
  std::vector<std::string> all_kinds;  // in the offered order
  std::vector<double> all_times;       // seconds, in the same order
};

// The text of a candidate kind: "raw", "onset", "zerocross", "shifted_early"
// for kinds 0 to 3.
std::string_view candidate_kind_text(engine::word_labeler::CandidateKind kind);

// The page's view of the detected vocal spans, in order.
std::vector<VocalSegment> vocal_segments(const std::vector<engine::vocals::VocalSpan>& spans);

// The library's records of transcribed words, one per word in order: the
// normalised word (not its raw text), start, end, and the probability as the
// confidence.
std::vector<TimestampedWordData> library_words(const std::vector<engine::TimestampedWord>& words);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::VocalSegment> {
  using R = desktop::commands::VocalSegment;
  static constexpr std::string_view name = "VocalSegment";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"start_secs", &R::start_secs}, Field<R, double>{"end_secs", &R::end_secs},
                 Field<R, double>{"energy", &R::energy}};
};

template <>
struct platform::json::Fields<desktop::commands::LyricsInfo> {
  using R = desktop::commands::LyricsInfo;
  static constexpr std::string_view name = "LyricsInfo";
  static constexpr auto fields =
      std::tuple{Field<R, bool>{"has_vocals", &R::has_vocals},
                 Field<R, std::uint64_t>{"word_count", &R::word_count},
                 Field<R, std::string>{"language", &R::language},
                 Field<R, std::vector<desktop::commands::VocalSegment>>{"vocal_segments", &R::vocal_segments},
                 Field<R, double>{"total_vocal_secs", &R::total_vocal_secs},
                 Field<R, bool>{"demucs_used", &R::demucs_used}};
};

template <>
struct platform::json::Fields<desktop::commands::WordCandidateInfo> {
  using R = desktop::commands::WordCandidateInfo;
  static constexpr std::string_view name = "WordCandidateInfo";
  static constexpr auto fields = std::tuple{
      Field<R, std::string>{"kind", &R::kind}, Field<R, double>{"time_secs", &R::time_secs},
      Field<R, std::string>{"snippet_path", &R::snippet_path}, Field<R, std::string>{"snippet_b64", &R::snippet_b64}};
};

template <>
struct platform::json::Fields<desktop::commands::WordCandidatesResponse> {
  using R = desktop::commands::WordCandidatesResponse;
  static constexpr std::string_view name = "WordCandidatesResponse";
  static constexpr auto fields =
      std::tuple{Field<R, std::int64_t>{"song_id", &R::song_id}, Field<R, std::string>{"word", &R::word},
                 Field<R, double>{"raw_time_secs", &R::raw_time_secs},
                 Field<R, std::vector<desktop::commands::WordCandidateInfo>>{"candidates", &R::candidates}};
};

template <>
struct platform::json::Fields<desktop::commands::WordPreferenceChoice> {
  using R = desktop::commands::WordPreferenceChoice;
  static constexpr std::string_view name = "WordPreferenceChoice";
  static constexpr auto fields = std::tuple{Field<R, std::int64_t>{"song_id", &R::song_id},
                                            Field<R, std::string>{"word", &R::word},
                                            Field<R, double>{"raw_time_secs", &R::raw_time_secs},
                                            Field<R, std::string>{"chosen_kind", &R::chosen_kind},
                                            Field<R, double>{"chosen_time_secs", &R::chosen_time_secs},
                                            Field<R, std::vector<std::string>>{"all_kinds", &R::all_kinds},
                                            Field<R, std::vector<double>>{"all_times", &R::all_times}};
};
