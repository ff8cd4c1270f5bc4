// The DJ profile commands: list_dj_profiles and delete_dj_profile, on the
// profile store of the per-user data folder.  They run wholly on their task
// and touch no shared state.
#include <string>
#include <vector>

#include "desktop/commands/families.h"
#include "desktop/commands/profile_records.h"
#include "engine/mixing/dj_profile_store.h"

namespace desktop::commands {
namespace {

namespace store = engine::dj_profile_store;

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
  table.push_back(command("list_dj_profiles", list_dj_profiles));
  table.push_back(command("delete_dj_profile", delete_dj_profile, Key<std::string>{"profileId"}));
}

}  // namespace desktop::commands
