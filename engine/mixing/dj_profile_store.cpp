#include "engine/mixing/dj_profile_store.h"

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/json.h"
#include "platform/locations.h"
#include "platform/regular_file.h"
#include "platform/unicode.h"

namespace engine::dj_profile_store {
namespace fs = std::filesystem;
namespace {

using dj_profile::DjStyleProfile;

constexpr std::uint32_t kSchemaVersion = 1;

bool file_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The whole file, when it is a regular file that can be read (a FIFO or a
// device named *.json in the folder is never opened for reading).
std::optional<std::string> read_file(const fs::path& path) {
  auto text = platform::read_regular_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The id of the profile a file holds, read as leniently as can be: any
// object with a text at profile.id, whatever else the file holds.
std::optional<std::string> held_id(const fs::path& path) {
  const auto text = read_file(path);
  if (!text) return std::nullopt;
  const auto value = platform::json::parse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  const auto profile = value->find("profile");
  if (profile == value->end() || !profile->is_object()) return std::nullopt;
  const auto id = profile->find("id");
  if (id == profile->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

bool is_baked(std::string_view id) {
  for (const auto& p : dj_profile::baked_profiles()) {
    if (p.id == id) return true;
  }
  return false;
}

}  // namespace

std::expected<fs::path, std::string> default_store_dir() { return platform::locations::dj_profiles_folder(); }

fs::path store_path(const fs::path& folder, std::string_view id) {
  std::string name;
  for (const char32_t c : platform::unicode::decode_utf8(id))
    name.push_back(file_name_char(c) ? static_cast<char>(c) : '_');
  return folder / (name + ".json");
}

std::vector<DjStyleProfile> read_all_stored(const fs::path& folder) {
  std::vector<DjStyleProfile> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    const auto text = read_file(path);
    if (!text) continue;
    auto stored = platform::json::from_text<StoredProfile>(*text);
    if (!stored || stored->schema_version != kSchemaVersion) continue;
    out.push_back(std::move(stored->profile));
  }
  return out;
}

std::vector<DjStyleProfile> all_profiles(const fs::path& folder) {
  std::vector<DjStyleProfile> out = dj_profile::baked_profiles();
  for (auto& p : read_all_stored(folder)) out.push_back(std::move(p));
  return out;
}

std::optional<DjStyleProfile> profile_by_id(const fs::path& folder, std::string_view id) {
  for (auto& p : dj_profile::baked_profiles()) {
    if (p.id == id) return std::move(p);
  }
  for (auto& p : read_all_stored(folder)) {
    if (p.id == id) return std::move(p);
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> save_profile(const fs::path& folder, const DjStyleProfile& profile) {
  if (is_baked(profile.id)) {
    return std::unexpected("id '" + profile.id + "' collides with a baked-in profile; pick a different id");
  }
  // An empty id names the file ".json", which no listing reads back.
  if (profile.id.empty()) return std::unexpected(std::string("profile id is empty; pick a different id"));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path path = store_path(folder, profile.id);
  // Ids that sanitise alike share a file; another id's profile there is the
  // user's too and is not to be lost.
  if (const auto other = held_id(path); other && *other != profile.id) {
    return std::unexpected("id '" + profile.id + "' shares its file with the stored profile '" + *other +
                           "'; pick a different id");
  }
  const StoredProfile stored{kSchemaVersion, profile};
  if (auto written = platform::replace_file(path, platform::json::to_pretty_text(stored)); !written) {
    return std::unexpected(written.error());
  }
  return path;
}

std::expected<void, std::string> delete_profile(const fs::path& folder, std::string_view id) {
  const fs::path path = store_path(folder, id);
  if (held_id(path) != id) return {};
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace engine::dj_profile_store
