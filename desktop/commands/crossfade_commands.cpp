// The crossfade commands: generate_crossfade, generate_crossfade_with_profile
// and render_with_stems render the transition from slot "a" into slot "b"
// on a blocking worker and keep it as the last crossfade; stems_status
// reports on the stem separator that stem renders need.
//
// Each command takes the two slots one after the other, renders without any
// lock held (from the measures the slots hold of their songs) while it
// compares the fingerprints on its task, and only then keeps the new
// result as the last crossfade: a failed call leaves the previous
// crossfade in place.
#include <string>
#include <utility>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/crossfade_options.h"
#include "desktop/commands/crossfade_records.h"
#include "desktop/commands/families.h"
#include "desktop/commands/jobs.h"
#include "engine/analysis/demucs.h"
#include "engine/analysis/fingerprint.h"
#include "engine/mixing/dj_profile_store.h"
#include "engine/mixing/finder.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;
using engine::dj_profile::DjStyleProfile;

constexpr const char* kJoinPrefix = "Thread error: ";
constexpr const char* kNeedsFiles = "Stem mixing needs the original audio files — re-import the songs and try again.";
constexpr const char* kNeedsSeparator =
    "Stem separation needs Demucs. Install it with `sudo apt install pipx` and `pipx install demucs`, then restart "
    "Corvane.";

// Renders with render (a callable taking no arguments) on a blocking worker,
// keeps the result as the last crossfade and answers its figures with the
// fingerprint comparison of the two songs, made on this task meanwhile.
template <class Render>
Answer render_and_keep(const CommandContext& ctx, const SongPair& songs, Render render) {
  auto rendering = start_blocking(ctx, std::move(render));
  // One comparison serves both figures.
  const double similarity = engine::fingerprint::similarity(songs.a->fingerprint, songs.b->fingerprint);
  auto rendered = rendering.await(kJoinPrefix);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  CrossfadeInfo info;
  info.sample_count = rendered->left.size();
  info.duration_secs = static_cast<double>(info.sample_count) / static_cast<double>(rendered->sample_rate);
  info.exit_time = rendered->exit_time;
  info.entry_time = rendered->entry_time;
  info.is_same_track = engine::fingerprint::is_same_track(similarity);
  info.similarity = similarity;
  store_crossfade(ctx.state, std::move(*rendered));
  return platform::json::to_json(info);
}

// The profile render of both commands that take a profile.
Answer render_with(const CommandContext& ctx, const SongPair& songs, const CrossfadeOptions& options,
                   DjStyleProfile profile) {
  const StemOverridesPayload* overrides = options.stem_overrides ? &*options.stem_overrides : nullptr;
  return render_and_keep(
      ctx, songs,
      [a = SlotSong{songs.a, songs.measures_a, std::nullopt}, b = SlotSong{songs.b, songs.measures_b, std::nullopt},
       config = options.to_config(), merged = apply_stem_overrides_to_profile(std::move(profile), overrides)] {
        return profile_render_job(a, b, config, merged);
      });
}

Answer generate_crossfade(const CommandContext& ctx, CrossfadeOptions options) {
  auto songs = read_songs_a_b(ctx.state);
  if (!songs) return std::unexpected(std::move(songs.error()));
  return render_and_keep(ctx, *songs,
                         [a = songs->a, b = songs->b, measures_a = songs->measures_a, measures_b = songs->measures_b,
                          config = options.to_config()] {
                           return engine::find_transition(*a, *b, config, given_measures(measures_a, measures_b));
                         });
}

// Built-in profiles first, then the stored ones.  Without a store folder
// only the built-in ones can be found.
Answer generate_crossfade_with_profile(const CommandContext& ctx, CrossfadeOptions options, std::string profile_id) {
  auto songs = read_songs_a_b(ctx.state);
  if (!songs) return std::unexpected(std::move(songs.error()));
  const fs::path folder = engine::dj_profile_store::default_store_dir().value_or(fs::path{});
  auto profile = engine::dj_profile_store::profile_by_id(folder, profile_id);
  if (!profile) return std::unexpected("unknown dj profile: " + platform::unicode::excerpt(profile_id));
  return render_with(ctx, *songs, options, std::move(*profile));
}

// With enabled overrides the stems must be obtainable: both songs need
// their files and the separator must run (probed here, on the task).
Answer render_with_stems(const CommandContext& ctx, CrossfadeOptions options) {
  auto songs = read_songs_a_b(ctx.state);
  if (!songs) return std::unexpected(std::move(songs.error()));
  if (options.stem_overrides && options.stem_overrides->is_enabled()) {
    if (!songs->a->source_path || !songs->b->source_path) return std::unexpected(std::string(kNeedsFiles));
    if (!engine::demucs::is_available()) return std::unexpected(std::string(kNeedsSeparator));
  }
  return render_with(ctx, *songs, options, DjStyleProfile::neutral());
}

Answer stems_status(const CommandContext&) {
  StemsStatusInfo info;
  if (const auto bin = engine::demucs::demucs_bin()) info.bin = platform::unicode::printable(bin->native());
  info.available = engine::demucs::is_available();
  return platform::json::to_json(info);
}

}  // namespace

void add_crossfade_commands(std::vector<Command>& table) {
  table.push_back(command("generate_crossfade", generate_crossfade, Key<CrossfadeOptions>{"options"}));
  table.push_back(command("generate_crossfade_with_profile", generate_crossfade_with_profile,
                          Key<CrossfadeOptions>{"options"}, Key<std::string>{"profileId"}));
  table.push_back(command("render_with_stems", render_with_stems, Key<CrossfadeOptions>{"options"}));
  table.push_back(command("stems_status", stems_status));
}

}  // namespace desktop::commands
