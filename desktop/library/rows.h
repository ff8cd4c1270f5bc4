// Reading query rows into library records.  A column maps only when its
// stored type fits: integers from INTEGER, reals from REAL or INTEGER
// (widened), texts from TEXT holding valid UTF-8; NULL maps nowhere.  A row
// with a column that does not map is skipped by the caller.  A step that
// fails midway fails the whole query, never ends the list early: a short list
// would pass for the complete answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/library/records.h"
#include "desktop/library/sqlite.h"

namespace desktop::library_rows {

// The fifteen songs columns of a table named s, in the order song() reads
// them.
inline constexpr std::string_view kSongColumns =
    "s.id, s.path, s.title, s.bpm, s.bpm_confidence, s.key_name, s.camelot, s.key_confidence, "
    "s.duration_secs, s.lufs, s.energy, s.source, s.channels, s.date_added, "
    "COALESCE(s.artwork_url, '')";

std::optional<std::int64_t> integer(const sqlite::Statement& row, int col);
std::optional<double> real(const sqlite::Statement& row, int col);
std::optional<std::string> text(const sqlite::Statement& row, int col);

// The fifteen songs columns id … artwork_url starting at column first.
std::optional<LibrarySong> song(const sqlite::Statement& row, int first);

// The same columns read into `into`, whose texts keep their room from row
// to row.  False when a column does not map; `into` then holds a mix of
// this row and the last and must not be used.
bool read_song(const sqlite::Statement& row, int first, LibrarySong& into);

// The columns word, start_secs, end_secs, confidence starting at column 0.
std::optional<TimestampedWordData> word(const sqlite::Statement& row);

}  // namespace desktop::library_rows
