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
  if (type == SQLITE_INTEGER) return static_cast<double>(row.column_int64(col));
  return std::nullopt;
}

std::optional<std::string> text(const sqlite::Statement& row, int col) {
  if (row.column_type(col) != SQLITE_TEXT) return std::nullopt;
  const std::string_view bytes = row.column_text(col);
  if (!platform::unicode::is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<LibrarySong> song(const sqlite::Statement& row, int first) {
  auto id = integer(row, first);
  auto path = text(row, first + 1);
  auto title = text(row, first + 2);
  auto bpm = real(row, first + 3);
  auto bpm_confidence = real(row, first + 4);
  auto key_name = text(row, first + 5);
  auto camelot = text(row, first + 6);
  auto key_confidence = real(row, first + 7);
  auto duration_secs = real(row, first + 8);
  auto lufs = real(row, first + 9);
  auto energy = text(row, first + 10);
  auto source = text(row, first + 11);
  auto channels = integer(row, first + 12);
  auto date_added = text(row, first + 13);
  auto artwork_url = text(row, first + 14);
  if (!id || !path || !title || !bpm || !bpm_confidence || !key_name || !camelot || !key_confidence ||
      !duration_secs || !lufs || !energy || !source || !channels || !date_added || !artwork_url) {
    return std::nullopt;
  }
  if (*channels < 0 || *channels > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return LibrarySong{*id,         std::move(*path),       std::move(*title), *bpm,
                     *bpm_confidence, std::move(*key_name), std::move(*camelot), *key_confidence,
                     *duration_secs, *lufs, std::move(*energy), std::move(*source),
                     static_cast<std::uint32_t>(*channels), std::move(*date_added),
                     std::move(*artwork_url)};
}

std::optional<TimestampedWordData> word(const sqlite::Statement& row) {
  auto text_value = text(row, 0);
  auto start = real(row, 1);
  auto end = real(row, 2);
  auto confidence = real(row, 3);
  if (!text_value || !start || !end || !confidence) return std::nullopt;
  return TimestampedWordData{std::move(*text_value), *start, *end, *confidence};
}

}  // namespace desktop::library_rows
