// The DJ profile commands: learn_dj_profile_from_mix, list_dj_profiles and
// delete_dj_profile, on the profile store of the per-user data folder.  Only
// the learning leaves the command's task (for a blocking worker); the store
// is read and written on the task.  None touches the shared state.
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/commands/families.h"
#include "desktop/commands/jobs.h"
#include "desktop/commands/profile_records.h"
#include "engine/mixing/dj_profile_store.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace store = engine::dj_profile_store;

constexpr const char* kLearnJoinPrefix = "learn join: ";
constexpr const char* kLearnPrefix = "learn: ";

// The whole mix is learnt before anything is stored, so a refused id (a
// built-in one's, say) is only known after the learning; a failure leaves
// the store as it was.  The two JSON texts are made after the profile is
// stored and cannot fail.
Answer learn_dj_profile_from_mix(const CommandContext& ctx, fs::path mix_path,
                                 std::vector<LearnTransitionMarker> markers, std::string profile_id,
                                 std::string profile_name) {
  std::vector<engine::dj_profile_learn::TransitionMarker> engine_markers;
  engine_markers.reserve(markers.size());
  for (const auto& m : markers) engine_markers.push_back(to_transition_marker(m));
  auto learnt = await_blocking(ctx, kLearnJoinPrefix,
                               [mix_path = std::move(mix_path), engine_markers = std::move(engine_markers),
                                profile_id = std::move(profile_id), profile_name = std::move(profile_name)]() mutable {
                                 return learn_profile_job(std::move(mix_path), std::move(engine_markers),
                                                          std::move(profile_id), std::move(profile_name));
                               });
  if (!learnt) return std::unexpected(std::move(learnt.error()));
  if (!*learnt) return std::unexpected(kLearnPrefix + learnt->error().text());
  const auto folder = store::default_store_dir();
  if (!folder) return std::unexpected(folder.error());
  if (auto saved = store::save_profile(*folder, (*learnt)->profile); !saved) return std::unexpected(saved.error());
  return platform::json::to_json(learned_profile_info(**learnt));
}

// Without a store folder (no data dir and no private temp folder) only the
// built-in profiles are listed.  Never fails.
Answer list_dj_profiles(const CommandContext&) {
  const auto folder = store::default_store_dir();
  const auto profiles = folder ? store::all_profiles(*folder) : engine::dj_profile::baked_profiles();
  std::vector<DjProfileInfo> out;
  out.reserve(profiles.size());
  for (const auto& p : profiles) out.push_back(dj_profile_info(p));
  return platform::json::to_json(out);
}

// An id without a stored file, a built-in one's included, is no error: the
// built-in profile stays.
Answer delete_dj_profile(const CommandContext&, std::string profile_id) {
  const auto folder = store::default_store_dir();
  if (!folder) return std::unexpected(folder.error());
  if (auto removed = store::delete_profile(*folder, profile_id); !removed) return std::unexpected(removed.error());
  return platform::json::text(profile_id);
}

}  // namespace

void add_profile_commands(std::vector<Command>& table) {
  table.push_back(command("learn_dj_profile_from_mix", learn_dj_profile_from_mix, Key<fs::path>{"mixPath"},
                          Key<std::vector<LearnTransitionMarker>>{"markers"}, Key<std::string>{"profileId"},
                          Key<std::string>{"profileName"}));
  table.push_back(command("list_dj_profiles", list_dj_profiles));
  table.push_back(command("delete_dj_profile", delete_dj_profile, Key<std::string>{"profileId"}));
}

}  // namespace desktop::commands
