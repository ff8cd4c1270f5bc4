// The slot analysis commands: analyze_song fills slot "a", "b" or "inspect"
// with an analysis and its measures (new, or one a slot already holds of
// the unchanged file); get_sections and get_phrase_boundaries read one.
// Slot locks are held only to swap or copy the shared reference.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/jobs.h"
#include "desktop/commands/records.h"
#include "platform/file_stamp.h"

namespace desktop::commands {
namespace {

constexpr const char* kJoinPrefix = "Thread error: ";
constexpr const char* kAnalysisPrefix = "Analysis error: ";

// The song of the file at path: the one a slot holds when the file is
// unchanged since that analysis (same device, inode, size and modification
// time), else a new analysis on a blocking worker.  The new one carries the
// stamp taken before the file was read, so a file changed while it is
// analysed has another stamp by its next request and is analysed again.
std::expected<SlotSong, std::string> analysed_song(const CommandContext& ctx, std::filesystem::path path) {
  if (const auto stamp = platform::file_stamp(path)) {
    SlotSong held = find_analysed(ctx.state, path, *stamp);
    if (held.analysis) return held;
  }
  auto joined = await_blocking(ctx, kJoinPrefix, [path = std::move(path)] { return load_song_job(path); });
  if (!joined) return std::unexpected(std::move(joined.error()));
  if (!*joined) return std::unexpected(kAnalysisPrefix + joined->error().text());
  return std::move(**joined);
}

// The slot name is looked at only after the analysis: an invalid name still
// costs the whole analysis, which is then dropped with every slot unchanged.
Answer analyze_song(const CommandContext& ctx, std::filesystem::path path, std::string slot) {
  auto song = analysed_song(ctx, std::move(path));
  if (!song) return std::unexpected(std::move(song.error()));
  const SongInfo info = analysis_to_info(*song->analysis);
  auto* target = ctx.state.slot(slot);
  if (target == nullptr) return std::unexpected(std::string(kInvalidSlotLong));
  store_analysis(*target, std::move(song->analysis), std::move(song->measures), song->stamp);
  return to_json(info);
}

Answer get_sections(const CommandContext& ctx, std::string slot) {
  auto analysis = read_slot(ctx.state, slot, kInvalidSlot, kSongNotAnalyzed);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  std::vector<SectionInfo> out;
  for (const auto& s : (*analysis)->sections) out.push_back(section_info(s));
  return to_json(out);
}

Answer get_phrase_boundaries(const CommandContext& ctx, std::string slot) {
  auto analysis = read_slot(ctx.state, slot, kInvalidSlot, kSongNotAnalyzed);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  std::vector<PhraseBoundaryInfo> out;
  for (const auto& b : (*analysis)->phrases) out.push_back(phrase_boundary_info(b));
  return to_json(out);
}

}  // namespace

void add_slot_commands(std::vector<Command>& table) {
  table.push_back(command("analyze_song", analyze_song, Key<std::filesystem::path>{"path"}, Key<std::string>{"slot"}));
  table.push_back(command("get_sections", get_sections, Key<std::string>{"slot"}));
  table.push_back(command("get_phrase_boundaries", get_phrase_boundaries, Key<std::string>{"slot"}));
}

}  // namespace desktop::commands
