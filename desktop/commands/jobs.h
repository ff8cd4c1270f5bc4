// The blocking jobs that commands hand to the runtime's blocking pool.  Each
// takes owned inputs (or shared, read-only analyses, never a lock), runs to
// its end on the calling thread and returns its result by value.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/commands/setlist_records.h"
#include "engine/engine.h"
#include "engine/mixing/section_match.h"

namespace desktop::commands {

// The whole analysis of one audio file (engine::analyze_song), its
// DecoderError passed on unchanged.  Takes seconds per song.
std::expected<engine::SongAnalysis, engine::DecoderError> analyze_file_job(std::filesystem::path path);

// The analyses of the set's files, one after another in order.  The first
// failure stops the job with "analyze {path}: {decoder error}"; the files
// after it are not read.  All analyses are held in memory at once.
std::expected<std::vector<engine::SongAnalysis>, std::string> setlist_analyze_job(
    std::vector<std::filesystem::path> paths);

// What a set-list render made.
struct SetlistRender {
  std::uint64_t frames = 0;    // per channel
  double duration_secs = 0.0;  // frames ÷ sample_rate
  float peak = 0.0f;           // largest |sample| of left, then right; a NaN never wins
  std::uint32_t sample_rate = 0;
};

// Analyses paths (as setlist_analyze_job), resamples every song to the
// first song's rate, joins them through picks (engine::setlist) and writes
// the mix to out_path as a two-channel 32-bit float WAV file at that rate.
// The file is written whole or not at all (through the atomic WAV writer):
// out_path is either left as it was or replaced, a link there replaced, not
// followed.  Errors: those of setlist_analyze_job; the render's texts
// unchanged; "write_wav: " and the writer's text.
std::expected<SetlistRender, std::string> setlist_render_job(std::filesystem::path out_path,
                                                             std::vector<std::filesystem::path> paths,
                                                             std::vector<SetlistTransitionPick> picks);

// Every section index in the section cache folder (read_all_indexes);
// empty when that folder is missing or cannot be made.
std::vector<engine::SongIndex> section_index_load_job();

}  // namespace desktop::commands
