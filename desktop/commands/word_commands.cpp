// The word tools: gen_word_candidates proposes start times for a word of a
// library song with a snippet to hear each (on a blocking worker),
// log_word_preference records the user's pick in the word-timing log, and
// extract_word_clip cuts a short clip out of a slot's song on the task.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/jobs.h"
#include "desktop/commands/lyric_records.h"
#include "desktop/commands/word_timing_log.h"
#include "engine/lyrics/word_clip.h"
#include "platform/locations.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJoinPrefix = "join: ";
constexpr double kDefaultPreSecs = 0.05;
constexpr double kDefaultPostSecs = 0.35;
constexpr double kDefaultClipSecs = 0.5;

// The run's snippet folder: the one made before while it is still ours,
// else a new one, kept for the calls that follow.
std::expected<fs::path, std::string> snippet_folder(AppState& state) {
  auto held = state.word_labels_folder.lock_safe();
  auto folder = platform::locations::word_labels_folder(*held);
  if (folder) *held = *folder;
  return folder;
}

// The library lock is held only to find the song's file.  The snippet
// folder is made before the worker starts, so that a failed call cannot
// leave a folder that no later call reuses.
Answer gen_word_candidates(const CommandContext& ctx, std::int64_t song_id, std::string word, double raw_time_secs,
                           std::optional<double> pre_secs, std::optional<double> post_secs) {
  auto songs = list_library_songs(ctx.state);
  if (!songs) return std::unexpected(std::move(songs.error()));
  const auto song = std::ranges::find(*songs, song_id, &LibrarySong::id);
  if (song == songs->end()) return std::unexpected("song_id " + std::to_string(song_id) + " not in library");

  WordCandidatesJobInput input;
  input.song_path = song->path;
  input.song_id = song_id;
  input.word = std::move(word);
  input.raw_time_secs = raw_time_secs;
  input.pre_secs = pre_secs.value_or(kDefaultPreSecs);
  input.post_secs = post_secs.value_or(kDefaultPostSecs);
  auto folder = snippet_folder(ctx.state);
  if (!folder) return std::unexpected("mkdir: " + folder.error());
  input.snippet_folder = std::move(*folder);
  auto joined = await_blocking(ctx, kJoinPrefix,
                               [input = std::move(input)]() mutable { return word_candidates_job(std::move(input)); });
  if (!joined) return std::unexpected(std::move(joined.error()));
  if (!*joined) return std::unexpected(std::move(joined->error()));
  return platform::json::to_json(**joined);
}

Answer log_word_preference(const CommandContext&, WordPreferenceChoice choice) {
  const auto log = platform::locations::word_timing_log_path();
  if (!log) return std::unexpected(std::string("could not resolve platform data dir"));
  std::error_code ec;
  fs::create_directories(log->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto appended = append_word_timing(*log, choice); !appended) return std::unexpected(std::move(appended.error()));
  return nullptr;
}

Answer extract_word_clip(const CommandContext& ctx, std::string slot, double start_secs,
                         std::optional<double> duration_secs) {
  auto analysis = read_slot(ctx.state, slot, kInvalidSlot, kSongNotAnalyzed);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  const engine::AudioData silence;
  const engine::AudioData& audio = (*analysis)->audio ? *(*analysis)->audio : silence;
  auto clip = engine::word_clip::cut_word_clip(audio.mono, audio.sample_rate, start_secs,
                                               duration_secs.value_or(kDefaultClipSecs));
  if (!clip) return std::unexpected(std::string("Timestamp beyond song duration"));
  return platform::json::float_array(*clip);
}

}  // namespace

void add_word_commands(std::vector<Command>& table) {
  table.push_back(command("gen_word_candidates", gen_word_candidates, Key<std::int64_t>{"songId"},
                          Key<std::string>{"word"}, Key<double>{"rawTimeSecs"}, Key<std::optional<double>>{"preSecs"},
                          Key<std::optional<double>>{"postSecs"}));
  table.push_back(command("log_word_preference", log_word_preference, Key<WordPreferenceChoice>{"choice"}));
  table.push_back(command("extract_word_clip", extract_word_clip, Key<std::string>{"slot"}, Key<double>{"startSecs"},
                          Key<std::optional<double>>{"durationSecs"}));
}

}  // namespace desktop::commands
