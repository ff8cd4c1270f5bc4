// The section index cache: one small file per library song holding its
// SongIndex, so that section matching need not analyse the library again.
// Files are named by the song id in decimal with ".json" (song 42 has
// 42.json) and hold the index's pretty JSON form (two-space indentation, no
// line feed at the end).  A file is written whole or not at all: through a
// temporary file in the same folder, renamed over the old one, so a crash
// never leaves a partial file that counts as indexed.
//
// Thread rules: no state; every call runs on the caller's thread.  Two
// writers of the same song's file race; the last rename wins, whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mixing/section_match.h"
#include "platform/json_record.h"

namespace engine::section_cache {

// The section index folder: "analysis" in "corvane" of the per-user cache
// dir; without a cache dir "corvane-analysis" in the temp dir when that
// folder is ours and private, else a new private folder
// (platform::locations::section_index_folder).  Only the fallback is
// created here.  Error: the cause when no fallback folder can be made.
std::expected<std::filesystem::path, std::string> default_cache_dir();

// folder / "{song_id}.json".
std::filesystem::path cache_path(const std::filesystem::path& folder, std::int64_t song_id);

// Creates folder (with its parents) and replaces the file of index.id there
// with the index's pretty form.  Error: the file system's text.
std::expected<void, std::string> write_index(const std::filesystem::path& folder, const SongIndex& index);

// Every index in folder, in listing order, from the regular files whose
// extension is exactly ".json" and whose whole text is one SongIndex of
// schema version 1 (a missing "schema_version" reads as 0); the id inside
// the file counts, never its name.  Anything else is skipped silently; a
// missing or unreadable folder gives an empty list.
std::vector<SongIndex> read_all_indexes(const std::filesystem::path& folder);

}  // namespace engine::section_cache

// The file form of a section index: keys in field order; every key is
// required when read except "schema_version".
template <>
struct platform::json::Fields<engine::SongIndex> {
  using R = engine::SongIndex;
  static constexpr std::string_view name = "section index";
  static constexpr auto fields =
      std::tuple{Field<R, std::int64_t>{"id", &R::id},
                 FieldOr<R, std::uint32_t>{"schema_version", &R::schema_version, 0},
                 Field<R, double>{"bpm_value", &R::bpm_value},
                 Field<R, double>{"bpm_confidence", &R::bpm_confidence},
                 Field<R, std::uint8_t>{"pitch_class", &R::pitch_class},
                 Field<R, std::uint8_t>{"mode", &R::mode},
                 Field<R, double>{"key_confidence", &R::key_confidence},
                 Field<R, std::vector<engine::beat_grid::Section>>{"sections", &R::sections}};
};
