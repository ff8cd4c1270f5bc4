/*
 * Copies stored word rows into the answer's records by position; the braces must follow the field
 * order of LyricWordInfo.
 */
#include "desktop/commands/library_records.h"

namespace desktop::commands {

SongLyricsResponse song_lyrics_response(const std::vector<TimestampedWordData>& words) {
  SongLyricsResponse response;
  response.words.reserve(words.size());
  for (const auto& w : words) response.words.push_back({w.word, w.start_secs, w.end_secs, w.confidence});
  return response;
}

}  // namespace desktop::commands
