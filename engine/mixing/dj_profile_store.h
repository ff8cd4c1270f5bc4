// The profile store: the user's own DJ style profiles, one JSON file per
// profile in one folder, presented together with the nine built-in ones.
// Nothing is cached: every call reads the folder anew, and the folder's
// files are the only state.
//
// A profile file is <sanitised id>.json, the sanitised id being the id with
// every character that is not an ASCII letter, digit, "_" or "-" replaced
// by one "_", so a file name never leaves the folder.  It holds a
// StoredProfile, pretty-printed with two-space indentation and no final
// line feed.  Files are written whole or not at all (a temporary file
// renamed over the old one), so a reader never meets half a profile.
//
// Thread rules: no locks and no shared state; calls may run on any threads.
// Two saves of the same id at once: the last one wins, whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/mixing/dj_profile.h"
#include "platform/json_record.h"

namespace engine::dj_profile_store {

// The content of a profile file.  Only files of schema version 1 yield a
// profile; a file without "schema_version" reads as version 0.
struct StoredProfile {
  std::uint32_t schema_version = 1;
  dj_profile::DjStyleProfile profile;
};

// The folder "profiles" in the folder "corvane" of the per-user data dir,
// or a private folder of the temp dir without one (platform/locations).
// Not created here (but for that private folder, whose failure is the
// error); saving creates it.
std::expected<std::filesystem::path, std::string> default_store_dir();

// folder/<sanitised id>.json.
std::filesystem::path store_path(const std::filesystem::path& folder, std::string_view id);

// Every readable profile file of the folder (extension exactly "json",
// a regular file holding one StoredProfile of version 1), in the order the
// platform lists the folder.  Anything else is skipped silently; a folder
// that cannot be listed gives none.
std::vector<dj_profile::DjStyleProfile> read_all_stored(const std::filesystem::path& folder);

// The nine built-in profiles in their order, then read_all_stored(folder);
// a stored profile with a built-in id is listed after the built-in one.
std::vector<dj_profile::DjStyleProfile> all_profiles(const std::filesystem::path& folder);

// The first built-in profile with exactly this id (case-sensitive), else
// the first stored one (by its own id, not its file name), else none.
std::optional<dj_profile::DjStyleProfile> profile_by_id(const std::filesystem::path& folder, std::string_view id);

// Writes the profile as a StoredProfile of version 1 to its file, creating
// the folder with its parents, and returns the path written.  Errors:
//   "id '{}' collides with a baked-in profile; pick a different id"
//   "id '{}' shares its file with the stored profile '{}'; pick a different
//    id"  (the file of the sanitised id holds a profile of another id,
//    which is never overwritten)
//   "profile id is empty; pick a different id"
//   the system's text when the folder or the file cannot be written (the
//   old file, if any, is then left as it was).
std::expected<std::filesystem::path, std::string> save_profile(const std::filesystem::path& folder,
                                                               const dj_profile::DjStyleProfile& profile);

// Removes the file of the id when it holds a profile of that id.  Nothing
// there, or a file holding something else (another id's profile, no
// profile at all), is left alone and counts as success: that profile is
// not stored.  The error is the system's text when the file cannot be
// removed.
std::expected<void, std::string> delete_profile(const std::filesystem::path& folder, std::string_view id);

}  // namespace engine::dj_profile_store

template <>
struct platform::json::Fields<engine::dj_profile_store::StoredProfile> {
  using R = engine::dj_profile_store::StoredProfile;
  static constexpr std::string_view name = "stored profile";
  static constexpr auto fields = std::tuple{FieldOr<R, std::uint32_t>{"schema_version", &R::schema_version, 0},
                                            Field<R, engine::dj_profile::DjStyleProfile>{"profile", &R::profile}};
};
