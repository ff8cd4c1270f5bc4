// The word-timing log "word_timing.csv": one line per choice a user made
// among the candidate start times of a word, appended and never read back
// by the program.  UTF-8, lines ending in one line feed, no quoting.  The
// first line, written when the file is missing or empty, is
//   ts,song_id,word,raw_time_secs,chosen_kind,chosen_time_secs,all_kinds,all_times
// and each choice is one line of those eight fields: whole seconds since
// 1970 (0 before), the song id, the word, the raw time in its shortest
// decimal form without exponent (12.5; 3 for 3.0), the chosen kind, the
// chosen time as the raw one, the kinds joined by "|" and the times with six
// decimals (12.500000) joined by "|".  No text can break a line or a field:
// every ",", line feed and carriage return inside the word or a kind is
// written as "_".
//
// Thread rules: any thread.  Appends of several threads or processes to one
// file take turns on a lock of the file, so lines never mix and the header
// is written once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "desktop/commands/lyric_records.h"

namespace desktop::commands {

inline constexpr const char* kWordTimingHeader =
    "ts,song_id,word,raw_time_secs,chosen_kind,chosen_time_secs,all_kinds,all_times\n";

// The log line of choice written at unix_secs, with its line feed.
std::string word_timing_line(const WordPreferenceChoice& choice, std::int64_t unix_secs);

// Appends the line of choice, at the present time, to the log file at path
// (created when missing, its folder not), after the header when the file is
// empty, and syncs it.  Only a regular file of this user with one link is
// written (platform::open_own_file_for_append): a link, FIFO, device or
// hard-linked file at path answers its cause ("Too many levels of symbolic
// links", "not a regular file", "a file with other hard links") at once and
// is left as it was.  Errors: those causes, or the system's text for the
// open, lock, write or sync; after a failed write the file is cut back to
// its length before the append, so a full disk leaves no partial row.
std::expected<void, std::string> append_word_timing(const std::filesystem::path& path,
                                                    const WordPreferenceChoice& choice);

}  // namespace desktop::commands
