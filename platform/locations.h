// Every per-user location of the application, in one place, over the base
// directories of platform/dirs.  Each function reads the environment when
// called and creates nothing unless it says so.
//
//   <data dir>/com.corvane.app/            app_folder(): library.db, watch/,
//                                          models/, producer_tag.wav, pads/,
//                                          temp/, imports/, output_folders
//   <data dir>/corvane/                    app_data_folder(): the page's saved
//                                          discs, profiles/, preferences/
//                                          word_timing.csv
//   <config dir>/com.corvane.app/          app_config_folder()
//   <cache dir>/com.corvane.app/           app_cache_folder()
//   <cache dir>/corvane/analysis/          section_index_folder(): one section
//                                          index file per library song
//   <cache dir>/corvane/demucs/            stem_cache_folder(): the stem cache
//
// Without a data dir the database is "library.db" in the working folder and
// the watch folder is /tmp/corvane-watch.  The pad, preview, profile,
// section index and stem folders fall back to a folder of a fixed name in
// the temp dir; since anyone can take a name there first, they go through
// platform::owned_temp_dir, which uses the folder only when it is ours and
// private (else a new private folder).  The stem cache's name holds the
// user id, so that it stays one folder per user, found again on every call,
// when another user holds the plain name.  The word snippets of one run go to a
// private folder of a new name in the temp dir.  Later Parts add their
// folders here.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::locations {

// The application folder's name under the data, cache and config dirs.
inline constexpr const char* kAppFolder = "com.corvane.app";
// The folder under the data dir that app_data_dir hands to the page.
inline constexpr const char* kAppDataFolder = "corvane";

// $XDG_CONFIG_HOME, else $HOME/.config (absolute paths only, as in dirs).
std::optional<std::filesystem::path> config_dir();

// <data dir>/com.corvane.app, or nothing without a data dir.
std::optional<std::filesystem::path> app_folder();
// <data dir>/corvane, or nothing without a data dir.
std::optional<std::filesystem::path> app_data_folder();
// <cache dir>/com.corvane.app and <config dir>/com.corvane.app.
std::optional<std::filesystem::path> app_cache_folder();
// <cache dir>/corvane, which holds the section indexes and the stem cache;
// nothing without a cache dir.
std::optional<std::filesystem::path> cache_data_folder();
std::optional<std::filesystem::path> app_config_folder();

// The song database as text: app_folder()/library.db, or "library.db"
// without a data dir or when that path is not valid UTF-8.
std::string library_db_path();
// app_folder()/watch, or /tmp/corvane-watch without a data dir.
std::filesystem::path watch_folder_path();
// app_folder()/models, where the speech-recognition model files are
// downloaded and looked for; nothing without a data dir.
std::optional<std::filesystem::path> speech_models_folder();
// app_folder()/producer_tag.wav, or nothing without a data dir.
std::optional<std::filesystem::path> producer_tag_path();
// app_folder()/output_folders, the list of the folders outside the
// program's own that its writers wrote to last; nothing without a data dir.
std::optional<std::filesystem::path> output_folders_list_path();
// app_data_folder()/preferences/word_timing.csv, the log of the user's
// choices of word start times; nothing without a data dir.
std::optional<std::filesystem::path> word_timing_log_path();

// <data dir>/com.corvane.app/pads; without a data dir owned_temp_dir of
// "corvane-pads" (created there).  Error: owned_temp_dir's.
std::expected<std::filesystem::path, std::string> pads_folder();
// <data dir>/com.corvane.app/temp, the folder of the crossfade preview (not
// created); without a data dir owned_temp_dir of "corvane" (created there).
// Error: owned_temp_dir's.
std::expected<std::filesystem::path, std::string> preview_folder();
// <cache dir>/corvane/analysis (not created); without a cache dir
// owned_temp_dir of "corvane-analysis" (created there).  Error:
// owned_temp_dir's.
std::expected<std::filesystem::path, std::string> section_index_folder();
// The DJ style profiles, one file each: app_data_folder()/profiles (not
// created); without a data dir owned_temp_dir of "corvane-profiles"
// (created there).  Error: owned_temp_dir's.
std::expected<std::filesystem::path, std::string> dj_profiles_folder();
// The stem cache: <cache dir>/corvane/demucs (not created); without a cache
// dir owned_temp_dir of "corvane-demucs-{user id}" (created there), one
// folder per user, reused while it is ours.  Likewise.
std::expected<std::filesystem::path, std::string> stem_cache_folder();

// The private folder in the temp dir where this run writes its word
// snippets, named "corvane-word-labels-{process id}-" and six random
// characters: earlier when it is still ours (reuse_private_temp_dir), else
// a new one.  Error: make_private_temp_dir's.
std::expected<std::filesystem::path, std::string> word_labels_folder(
    const std::optional<std::filesystem::path>& earlier);

// <data dir>/com.corvane.app/imports (not created), where downloads land;
// without a data dir owned_temp_dir of "corvane-imports" (created there).
// Error: owned_temp_dir's.
std::expected<std::filesystem::path, std::string> imports_folder();

// Creates the folder that holds the file at path, with every missing parent;
// a failure is ignored (opening the file then reports it).
void create_parent_folder(const std::filesystem::path& path);

}  // namespace platform::locations
