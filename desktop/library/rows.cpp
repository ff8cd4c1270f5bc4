/*
 * Turns the row a statement currently stands on into single values or whole library records. The
 * optional-returning readers and the bool helpers apply the same type rules; the helpers write
 * into a field that already exists, so read_song can fill one record again and again. Nothing here
 * steps or resets the statement: the caller must have stepped it to a row first.
 */
#include "desktop/library/rows.h"

#include <limits>

#include "platform/unicode.h"

namespace desktop::library_rows {

std::optional<std::int64_t> integer(const sqlite::Statement& row, int col) {
  if (row.column_type(col) != SQLITE_INTEGER) return std::nullopt;
  return row.column_int64(col);
}

std::optional<double> real(const sqlite::Statement& row, int col) {
  const int type = row.column_type(col);
  if (type == SQLITE_FLOAT) return row.column_double(col);
  // An INTEGER 120 comes back as 120.0; beyond 2^53 the widening can round.
  if (type == SQLITE_INTEGER) return static_cast<double>(row.column_int64(col));
  return std::nullopt;
}

std::optional<std::string> text(const sqlite::Statement& row, int col) {
  // The type is checked before the read because SQLite converts on demand: column_text would hand
  // back a number as its digits.
  if (row.column_type(col) != SQLITE_TEXT) return std::nullopt;
  const std::string_view bytes = row.column_text(col);
  if (!platform::unicode::is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

namespace {

bool read_integer(const sqlite::Statement& row, int col, std::int64_t& into) {
  const auto v = integer(row, col);
  if (v) into = *v;
  return v.has_value();
}

bool read_real(const sqlite::Statement& row, int col, double& into) {
  const auto v = real(row, col);
  if (v) into = *v;
  return v.has_value();
}

// Repeats the checks of text() instead of calling it, so that assign can reuse the room into
// already has.
bool read_text(const sqlite::Statement& row, int col, std::string& into) {
  if (row.column_type(col) != SQLITE_TEXT) return false;
  const std::string_view bytes = row.column_text(col);
  if (!platform::unicode::is_valid_utf8(bytes)) return false;
  into.assign(bytes);
  return true;
}

}  // namespace

bool read_song(const sqlite::Statement& row, int first, LibrarySong& into) {
  std::int64_t channels = 0;
  const bool mapped = read_integer(row, first, into.id) && read_text(row, first + 1, into.path) &&
                      read_text(row, first + 2, into.title) && read_real(row, first + 3, into.bpm) &&
                      read_real(row, first + 4, into.bpm_confidence) && read_text(row, first + 5, into.key_name) &&
                      read_text(row, first + 6, into.camelot) && read_real(row, first + 7, into.key_confidence) &&
                      read_real(row, first + 8, into.duration_secs) && read_real(row, first + 9, into.lufs) &&
                      read_text(row, first + 10, into.energy) && read_text(row, first + 11, into.source) &&
                      read_integer(row, first + 12, channels) && read_text(row, first + 13, into.date_added) &&
                      read_text(row, first + 14, into.artwork_url);
  // The count is read at 64 bits and checked before it is narrowed; unchecked, 4294967296 would
  // turn into 0 channels.
  if (!mapped || channels < 0 || channels > std::numeric_limits<std::uint32_t>::max()) return false;
  into.channels = static_cast<std::uint32_t>(channels);
  return true;
}

std::optional<LibrarySong> song(const sqlite::Statement& row, int first) {
  LibrarySong song;
  if (!read_song(row, first, song)) return std::nullopt;
  return song;
}

std::optional<TimestampedWordData> word(const sqlite::Statement& row) {
  auto text_value = text(row, 0);
  auto start = real(row, 1);
  auto end = real(row, 2);
  auto confidence = real(row, 3);
  // These tests ask whether a value is present, not whether it is zero: a word starting at 0.0
  // maps.
  if (!text_value || !start || !end || !confidence) return std::nullopt;
  return TimestampedWordData{std::move(*text_value), *start, *end, *confidence};
}

}  // namespace desktop::library_rows
