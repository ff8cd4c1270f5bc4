// The set-list commands: build_setlist_sequence proposes ranked transitions
// for each neighbouring pair of library songs; render_setlist_to_wav joins
// them through chosen transitions into one stereo WAV file.  Songs are
// named by library id, looked up under the library lock, and analysed
// afresh on a blocking worker; neither the slots nor the last crossfade are
// used.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/jobs.h"
#include "desktop/commands/protected_files.h"
#include "desktop/commands/setlist_records.h"
#include "engine/mixing/dj_profile_store.h"
#include "platform/json.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAnalyzeJoinPrefix = "analyze join: ";
constexpr const char* kSequenceJoinPrefix = "sequence join: ";
constexpr const char* kRenderJoinPrefix = "render join: ";

// The library songs of ids, in order (an id may repeat).  Errors: those of
// list_library_songs, "song_id {} not in library".
std::expected<std::vector<LibrarySong>, std::string> lookup_songs(AppState& state,
                                                                  const std::vector<std::int64_t>& ids) {
  auto listed = list_library_songs(state);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<LibrarySong> songs;
  songs.reserve(ids.size());
  for (const std::int64_t id : ids) {
    const auto it = std::ranges::find(*listed, id, &LibrarySong::id);
    if (it == listed->end()) return std::unexpected("song_id " + std::to_string(id) + " not in library");
    songs.push_back(*it);
  }
  return songs;
}

// The profile named id, built in or stored in the default profile folder;
// none for an id that names no profile (or without a folder to look in,
// but for the built-in ones).
std::optional<engine::dj_profile::DjStyleProfile> find_profile(const std::string& id) {
  namespace store = engine::dj_profile_store;
  return store::profile_by_id(store::default_store_dir().value_or(fs::path()), id);
}

Answer build_setlist_sequence(const CommandContext& ctx, std::vector<std::int64_t> ids,
                              std::optional<std::string> profile_id, std::uint64_t max_options_per_pair) {
  if (ids.size() < 2) return std::unexpected(std::string("need at least 2 songs to build a sequence"));
  auto listed = lookup_songs(ctx.state, ids);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<SetlistSong> songs;
  std::vector<fs::path> paths;
  for (const LibrarySong& song : *listed) {
    songs.push_back({song.path, song.id, song.title});
    paths.emplace_back(song.path);
  }
  auto profile = profile_id ? find_profile(*profile_id) : std::nullopt;

  auto analysed = await_blocking(
      ctx, kAnalyzeJoinPrefix, [paths = std::move(paths)]() mutable { return setlist_analyze_job(std::move(paths)); });
  if (!analysed) return std::unexpected(std::move(analysed.error()));
  if (!*analysed) return std::unexpected(std::move(analysed->error()));
  auto sequence = await_blocking(ctx, kSequenceJoinPrefix,
                                 [profile = std::move(profile), analyses = std::move(**analysed),
                                  songs = std::move(songs), max_options_per_pair]() mutable {
                                   return setlist_options_job(std::move(profile), std::move(analyses), std::move(songs),
                                                              max_options_per_pair);
                                 });
  if (!sequence) return std::unexpected(std::move(sequence.error()));
  return platform::json::to_json(*sequence);
}

Answer render_setlist_to_wav(const CommandContext& ctx, std::vector<std::int64_t> ids,
                             std::vector<SetlistTransitionPick> picks, fs::path out_path) {
  if (ids.size() < 2) return std::unexpected(std::string("need at least 2 songs"));
  if (picks.size() != ids.size() - 1) {
    return std::unexpected("expected " + std::to_string(ids.size() - 1) + " picks for " + std::to_string(ids.size()) +
                           " songs, got " + std::to_string(picks.size()));
  }
  auto songs = lookup_songs(ctx.state, ids);
  if (!songs) return std::unexpected(std::move(songs.error()));
  // The mix replaces whatever is at outPath: never one of its own songs.
  ProtectedFiles kept = ProtectedFiles::of_state(ctx.state);
  std::vector<fs::path> paths;
  paths.reserve(songs->size());
  for (const auto& song : *songs) {
    kept.add(song.path, "a song of the set");
    paths.emplace_back(song.path);
  }
  if (auto refused = kept.clear_for_writing("outPath", out_path); !refused) return std::unexpected(refused.error());
  auto rendered =
      await_blocking(ctx, kRenderJoinPrefix, [out_path, paths = std::move(paths), picks = std::move(picks)] {
        return setlist_render_job(out_path, paths, picks);
      });
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  if (!*rendered) return std::unexpected(std::move(rendered->error()));
  const SetlistRender& r = **rendered;
  return platform::json::to_json(SetlistRenderInfo{out_path.string(), r.duration_secs, r.frames, r.peak});
}

}  // namespace

void add_setlist_commands(std::vector<Command>& table) {
  table.push_back(command("build_setlist_sequence", build_setlist_sequence, Key<std::vector<std::int64_t>>{"songIds"},
                          Key<std::optional<std::string>>{"profileId"}, Key<std::uint64_t>{"maxOptionsPerPair"}));
  table.push_back(command("render_setlist_to_wav", render_setlist_to_wav, Key<std::vector<std::int64_t>>{"songIds"},
                          Key<std::vector<SetlistTransitionPick>>{"picks"}, Key<fs::path>{"outPath"}));
}

}  // namespace desktop::commands
