// The section index commands: library_build_section_index analyses library
// songs one after another and writes one section index file per song into
// the section cache folder; match_sections_library ranks the indexed
// sections against one section of a slot's song.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/jobs.h"
#include "desktop/commands/section_index_records.h"
#include "engine/mixing/section_cache.h"
#include "platform/json.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAnalyzeJoinPrefix = "analyze_song join: ";
constexpr const char* kReadJoinPrefix = "read cache join: ";
constexpr const char* kTargetNotAnalyzed = "Target song not analyzed";

// The first failing song ends the build: the files written before it stay.
Answer library_build_section_index(const CommandContext& ctx, bool force) {
  auto songs = list_library_songs(ctx.state);
  if (!songs) return std::unexpected(std::move(songs.error()));
  const auto folder = engine::section_cache::default_cache_dir();
  // Counts the index files written by this call, not the songs indexed: with 10 songs of which 7
  // are skipped below, the answer is 3.
  std::uint64_t count = 0;
  for (const LibrarySong& song : *songs) {
    std::error_code ec;
    // Only the file's presence is tested, not its content, so an index already there is kept until
    // force is set. A failing lookup goes into ec and counts as absent, so the song is analysed
    // again rather than an exception thrown.
    if (!force && folder && fs::exists(engine::section_cache::cache_path(*folder, song.id), ec)) continue;
    auto analysed =
        await_blocking(ctx, kAnalyzeJoinPrefix, [path = fs::path(song.path)] { return analyze_file_job(path); });
    // Two layers can fail: the outer one when the blocking work gave no result, the inner one when
    // the analysis itself failed; the latter names the song's path.
    if (!analysed) return std::unexpected(std::move(analysed.error()));
    if (!*analysed) return std::unexpected("analyze_song " + song.path + ": " + analysed->error().text());
    const std::string write_prefix = "cache write " + std::to_string(song.id) + ": ";
    // An unavailable folder is reported only here, after the first song's analysis and under its
    // id; a library without songs therefore answers 0 even then.
    if (!folder) return std::unexpected(write_prefix + folder.error());
    const auto index = engine::SongIndex::from_analysis(song.id, **analysed);
    if (auto w = engine::section_cache::write_index(*folder, index); !w)
      return std::unexpected(write_prefix + w.error());
    ++count;
  }
  return count;
}

Answer match_sections_library(const CommandContext& ctx, std::string slot, std::uint64_t section_index,
                              std::uint64_t max_results) {
  // Read before the index files are loaded, so a bad slot or a song not yet analysed fails without
  // that work.
  auto analysis = read_slot(ctx.state, slot, kInvalidSlot, kTargetNotAnalyzed);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  auto indexes = await_blocking(ctx, kReadJoinPrefix, [] { return section_index_load_job(); });
  if (!indexes) return std::unexpected(std::move(indexes.error()));
  // The ranking runs on the command's own thread; only the loading went to the blocking pool.
  const auto matches = engine::section_match::find_best_section_matches_library(
      **analysis, static_cast<std::size_t>(section_index), *indexes, static_cast<std::size_t>(max_results));
  return platform::json::to_json(matches);
}

}  // namespace

// Each command's keys stand in the order of its function's parameters after the context, so the
// two lists must change together.
void add_section_index_commands(std::vector<Command>& table) {
  table.push_back(command("library_build_section_index", library_build_section_index, Key<bool>{"force"}));
  table.push_back(command("match_sections_library", match_sections_library, Key<std::string>{"slot"},
                          Key<std::uint64_t>{"sectionIndex"}, Key<std::uint64_t>{"maxResults"}));
}

}  // namespace desktop::commands
