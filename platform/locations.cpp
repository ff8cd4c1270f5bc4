/*
 * Builds the paths of the program's data, cache, settings and temporary files by joining fixed
 * names onto per-user base directories. No result is kept here between calls; each path is worked
 * out afresh. When a base is unknown, the functions returning an optional pass on nullopt, those
 * returning an expected turn to a temp directory and hand its error to the caller, and the library
 * and watch paths fall back to fixed names. Joining names creates nothing on disk, so
 * create_parent_folder is there for callers about to write a file.
 */
#include "platform/locations.h"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "platform/dirs.h"
#include "platform/unicode.h"

namespace platform::locations {
namespace fs = std::filesystem;
namespace {

// An empty base stays empty, so calls can be chained and tested once at the end.
std::optional<fs::path> below(const std::optional<fs::path>& base, const char* name) {
  if (!base) return std::nullopt;
  return *base / name;
}

}  // namespace

std::optional<fs::path> config_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value is passed over, since a relative one would shift with the
  // working directory.
  if (config != nullptr && fs::path(config).is_absolute()) return fs::path(config);
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> app_folder() { return below(data_dir(), kAppFolder); }
std::optional<fs::path> app_data_folder() { return below(data_dir(), kAppDataFolder); }
std::optional<fs::path> app_cache_folder() { return below(cache_dir(), kAppFolder); }
std::optional<fs::path> app_config_folder() { return below(config_dir(), kAppFolder); }
std::optional<fs::path> cache_data_folder() { return below(cache_dir(), kAppDataFolder); }

std::string library_db_path() {
  const auto app = app_folder();
  if (!app) return "library.db";
  const std::string path = (*app / "library.db").string();
  // A path that is not valid UTF-8 gives way to the bare name, which resolves against the working
  // directory.
  return unicode::is_valid_utf8(path) ? path : "library.db";
}

fs::path watch_folder_path() {
  const auto app = app_folder();
  return app ? *app / "watch" : fs::path("/tmp/corvane-watch");
}

std::optional<fs::path> speech_models_folder() { return below(app_folder(), "models"); }

std::optional<fs::path> producer_tag_path() { return below(app_folder(), "producer_tag.wav"); }

std::optional<fs::path> output_folders_list_path() { return below(app_folder(), "output_folders"); }

std::optional<fs::path> word_timing_log_path() {
  const auto folder = below(app_data_folder(), "preferences");
  return below(folder, "word_timing.csv");
}

std::expected<fs::path, std::string> pads_folder() {
  if (const auto app = app_folder()) return *app / "pads";
  return owned_temp_dir("corvane-pads");
}

std::expected<fs::path, std::string> section_index_folder() {
  if (const auto cache = cache_data_folder()) return *cache / "analysis";
  return owned_temp_dir("corvane-analysis");
}

std::expected<fs::path, std::string> preview_folder() {
  if (const auto app = app_folder()) return *app / "temp";
  return owned_temp_dir("corvane");
}

std::expected<fs::path, std::string> dj_profiles_folder() {
  if (const auto data = app_data_folder()) return *data / "profiles";
  return owned_temp_dir("corvane-profiles");
}

std::expected<fs::path, std::string> stem_cache_folder() {
  if (const auto cache = cache_data_folder()) return *cache / "demucs";
  // Named for the user, so that a shared temp dir in which someone else
  // holds a plain name still gives every user one folder of their own,
  // found again on every call: a cache in a new folder each time never hits.
  return owned_temp_dir("corvane-demucs-" + std::to_string(::geteuid()));
}

std::expected<fs::path, std::string> word_labels_folder(const std::optional<fs::path>& earlier) {
  // The process id keeps the prefixes of processes running at once apart: process 412 asks for one
  // ending in "-412-".
  return reuse_private_temp_dir(earlier, "corvane-word-labels-" + std::to_string(::getpid()) + "-");
}

std::expected<fs::path, std::string> imports_folder() {
  if (const auto app = app_folder()) return *app / "imports";
  return owned_temp_dir("corvane-imports");
}

void create_parent_folder(const fs::path& path) {
  std::error_code ignored;
  // A bare file name has an empty parent and needs no folder. Failure is not reported here; it
  // shows when the caller opens the file.
  if (const auto parent = path.parent_path(); !parent.empty()) fs::create_directories(parent, ignored);
}

}  // namespace platform::locations
