// The session commands: create, read, check, edit and render lyric session
// files named by path.  Nothing is cached between calls: an edit reads the
// whole file, applies one editing operation and writes the whole file back,
// under the file's lock in AppState::session_files, so that two edits of
// one file at once both land.  An operation's SessionError is answered with
// the operation's name, ": " and its printed text; the file's read, parse
// and write texts and the commands' own checks pass unprefixed.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/phrase_library.h"
#include "desktop/commands/protected_files.h"
#include "desktop/commands/session_records.h"
#include "platform/json.h"
#include "platform/unicode.h"
#include "session/files.h"
#include "session/library_source.h"
#include "session/ops.h"
#include "session/render.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;
using platform::json::to_json;
using session::LyricSession;
using session::SessionError;

constexpr std::uint32_t kDefaultSampleRate = 48000;
constexpr const char* kCreatedBy = "desktop";

using Change = std::function<std::expected<void, std::string>(LyricSession&)>;

// One edit of the file at path; on success the answer is `answer`, read
// after the change has run.  The file is written back whole, so it is
// checked as every output is.
Answer edit(const CommandContext& ctx, const fs::path& path, const Change& change,
            const std::function<Json()>& answer) {
  if (auto refused = ProtectedFiles::of_state(ctx.state).clear_for_writing("path", path); !refused) {
    return std::unexpected(refused.error());
  }
  if (auto edited = session::edit_session_file(ctx.state.session_files, path, change); !edited) {
    return std::unexpected(std::move(edited.error()));
  }
  return answer();
}

// An operation's failure as the commands answer it: "{operation}: {text}".
template <class T>
std::expected<T, std::string> prefixed(std::string_view operation, std::expected<T, SessionError> result) {
  if (!result) return std::unexpected(std::string(operation) + ": " + result.error().text());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

Json null_answer() { return nullptr; }

Answer session_new(const CommandContext& ctx, fs::path path, std::string title, std::optional<double> bpm,
                   std::optional<std::uint32_t> bars, std::optional<std::uint32_t> sample_rate) {
  // A tempo near 0 or huge makes every snapped time infinite or NaN.
  if (bpm && !(*bpm >= session::ops::kMinBpm && *bpm <= session::ops::kMaxBpm)) {
    return std::unexpected(args_error("bpm", "session_new", invalid_value(Json(*bpm), "a tempo from 20 to 400 bpm")));
  }
  if (auto refused = ProtectedFiles::of_state(ctx.state).clear_for_writing("path", path); !refused) {
    return std::unexpected(refused.error());
  }
  const LyricSession created = session::ops::create(std::move(title), bpm, bars,
                                                    sample_rate.value_or(kDefaultSampleRate), kCreatedBy, std::nullopt);
  // An existing file at path is replaced without being read.
  const auto hold = ctx.state.session_files.lock(path);
  if (auto written = session::write_session(path, created); !written)
    return std::unexpected(std::move(written.error()));
  return to_json(IdInfo{created.id});
}

Answer session_load(const CommandContext&, fs::path path) {
  auto text = session::read_session_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  return Json(std::move(*text));
}

Answer session_validate(const CommandContext&, fs::path path) {
  const auto loaded = session::read_session(path);
  if (!loaded) return std::unexpected(loaded.error());
  char duration[64];
  std::snprintf(duration, sizeof duration, "%.2f", loaded->duration_secs);
  return Json("schema=" + loaded->schema + "  id=" + loaded->id + "  tracks=" + std::to_string(loaded->tracks.size()) +
              "  duration=" + duration + "s");
}

Answer session_add_track(const CommandContext& ctx, fs::path path, std::string name) {
  std::string id;
  return edit(
      ctx, path,
      [&](LyricSession& s) -> std::expected<void, std::string> {
        id = session::ops::add_track(s, name);
        return {};
      },
      [&] { return to_json(IdInfo{id}); });
}

Answer session_insert_phrase(const CommandContext& ctx, fs::path path, std::string track_id, std::string text,
                             double at_secs, std::optional<std::int64_t> prefer_song) {
  // The snapshot comes first, under the library lock, before the file is
  // read; the lock is released on return.
  const auto library = SqlitePhraseLibrary::from_state(ctx.state, prefer_song);
  if (!library) return std::unexpected(library.error());
  std::string id;
  return edit(
      ctx, path,
      [&](LyricSession& s) -> std::expected<void, std::string> {
        auto block =
            prefixed("insert_phrase", session::ops::insert_phrase(s, track_id, text, at_secs, *library, prefer_song));
        if (!block) return std::unexpected(std::move(block.error()));
        id = std::move(*block);
        return {};
      },
      [&] { return to_json(IdInfo{id}); });
}

Answer session_insert_section(const CommandContext& ctx, fs::path path, std::string track_id, std::int64_t song_id,
                              double source_start, double source_end, double at_secs) {
  std::string id;
  return edit(
      ctx, path,
      [&](LyricSession& s) -> std::expected<void, std::string> {
        auto block = prefixed("insert_section",
                              session::ops::insert_section(s, track_id, song_id, source_start, source_end, at_secs));
        if (!block) return std::unexpected(std::move(block.error()));
        id = std::move(*block);
        return {};
      },
      [&] { return Json(id); });
}

Answer session_move_block(const CommandContext& ctx, fs::path path, std::string block_id, double new_start) {
  return edit(
      ctx, path,
      [&](LyricSession& s) { return prefixed("move_block", session::ops::move_block(s, block_id, new_start)); },
      null_answer);
}

Answer session_delete_block(const CommandContext& ctx, fs::path path, std::string block_id) {
  return edit(
      ctx, path, [&](LyricSession& s) { return prefixed("delete_block", session::ops::delete_block(s, block_id)); },
      null_answer);
}

Answer session_set_block_gain(const CommandContext& ctx, fs::path path, std::string block_id, float gain) {
  return edit(
      ctx, path,
      [&](LyricSession& s) { return prefixed("set_block_gain", session::ops::set_block_gain(s, block_id, gain)); },
      null_answer);
}

Answer session_set_block_fades(const CommandContext& ctx, fs::path path, std::string block_id, double fade_in,
                               double fade_out) {
  return edit(
      ctx, path,
      [&](LyricSession& s) -> std::expected<void, std::string> {
        session::LyricBlock* block = session::ops::find_block(s, block_id);
        if (block == nullptr) return std::unexpected("block not found: " + platform::unicode::excerpt(block_id));
        block->fade_in_secs = std::max(fade_in, 0.0);
        block->fade_out_secs = std::max(fade_out, 0.0);
        return {};
      },
      null_answer);
}

Answer session_set_snap_subdivision(const CommandContext& ctx, fs::path path,
                                    std::optional<std::uint32_t> subdivision) {
  return edit(
      ctx, path,
      [&](LyricSession& s) -> std::expected<void, std::string> {
        // Existing blocks stay where they are; the grid applies to later
        // inserts and moves.
        s.snap_subdivision = subdivision;
        return {};
      },
      null_answer);
}

Answer session_add_effect(const CommandContext& ctx, fs::path path, EffectTargetSpec target, std::string kind,
                          Json params) {
  return edit(
      ctx, path,
      [&](LyricSession& s) -> std::expected<void, std::string> {
        // The file is read before the target is resolved.
        auto resolved = effect_target(target);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        return prefixed("add_effect", session::ops::add_effect(s, *resolved, kind, effect_params(params)));
      },
      null_answer);
}

// The library's songs as the render's audio source: each id with its file.
// Without a library, or when the listing fails, the map is empty, and every
// rendered block then fails with its lookup text.
session::LibrarySource library_source(AppState& state) {
  std::map<std::int64_t, std::string> paths;
  const auto library = state.library.lock_safe();
  if (library->has_value()) {
    if (auto songs = (*library)->list_songs()) {
      for (auto& song : *songs) paths.insert_or_assign(song.id, std::move(song.path));
    }
  }
  return session::LibrarySource(std::move(paths));
}

// Reads the session file and renders it to out_path; the blocking worker's
// body.
std::expected<SessionRenderInfo, std::string> render_job(const fs::path& session_path, const fs::path& out_path,
                                                         session::LibrarySource& source, ProtectedFiles kept) {
  const auto loaded = session::read_session(session_path);
  if (!loaded) return std::unexpected(loaded.error());
  // The WAV file would replace the document it was made from, or a song it
  // plays.
  kept.add(session_path, "the session file");
  std::set<std::int64_t> songs;
  for (const session::LyricTrack& track : loaded->tracks) {
    for (const session::LyricBlock& block : track.blocks) songs.insert(block.source.song_id);
  }
  for (const std::int64_t id : songs) {
    if (const auto song = source.paths().find(id); song != source.paths().end()) {
      kept.add(song->second, "a song of the session");
    }
  }
  if (auto refused = kept.clear_for_writing("outPath", out_path); !refused) return std::unexpected(refused.error());
  // Each song is decoded once for all its blocks, not once per block.
  source.prefetch(session::render::decoded_cuts(*loaded));
  auto rendered = session::render::render(*loaded, source, out_path);
  if (!rendered) return std::unexpected("render: " + rendered.error().text());
  return session_render_info(*rendered);
}

Answer session_render(const CommandContext& ctx, fs::path session_path, fs::path out_path) {
  auto rendered =
      await_blocking(ctx, "thread: ",
                     [session_path = std::move(session_path), out_path = std::move(out_path),
                      source = library_source(ctx.state), kept = ProtectedFiles::of_state(ctx.state)]() mutable {
                       return render_job(session_path, out_path, source, std::move(kept));
                     });
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  if (!*rendered) return std::unexpected(std::move(rendered->error()));
  return to_json(**rendered);
}

}  // namespace

void add_session_commands(std::vector<Command>& table) {
  table.push_back(command("session_new", session_new, Key<fs::path>{"path"}, Key<std::string>{"title"},
                          Key<std::optional<double>>{"bpm"}, Key<std::optional<std::uint32_t>>{"bars"},
                          Key<std::optional<std::uint32_t>>{"sampleRate"}));
  table.push_back(command("session_load", session_load, Key<fs::path>{"path"}));
  table.push_back(command("session_validate", session_validate, Key<fs::path>{"sessionPath"}));
  table.push_back(command("session_add_track", session_add_track, Key<fs::path>{"path"}, Key<std::string>{"name"}));
  table.push_back(command("session_insert_phrase", session_insert_phrase, Key<fs::path>{"path"},
                          Key<std::string>{"trackId"}, Key<std::string>{"text"}, Key<double>{"atSecs"},
                          Key<std::optional<std::int64_t>>{"preferSongId"}));
  table.push_back(command("session_insert_section", session_insert_section, Key<fs::path>{"path"},
                          Key<std::string>{"trackId"}, Key<std::int64_t>{"songId"}, Key<double>{"sourceStartSecs"},
                          Key<double>{"sourceEndSecs"}, Key<double>{"atSessionSecs"}));
  table.push_back(command("session_move_block", session_move_block, Key<fs::path>{"path"}, Key<std::string>{"blockId"},
                          Key<double>{"newStartSecs"}));
  table.push_back(
      command("session_delete_block", session_delete_block, Key<fs::path>{"path"}, Key<std::string>{"blockId"}));
  table.push_back(command("session_set_block_gain", session_set_block_gain, Key<fs::path>{"path"},
                          Key<std::string>{"blockId"}, Key<float>{"gain"}));
  table.push_back(command("session_set_block_fades", session_set_block_fades, Key<fs::path>{"path"},
                          Key<std::string>{"blockId"}, Key<double>{"fadeInSecs"}, Key<double>{"fadeOutSecs"}));
  table.push_back(command("session_set_snap_subdivision", session_set_snap_subdivision, Key<fs::path>{"path"},
                          Key<std::optional<std::uint32_t>>{"subdivision"}));
  table.push_back(command("session_add_effect", session_add_effect, Key<fs::path>{"path"},
                          Key<EffectTargetSpec>{"target"}, Key<std::string>{"kind"}, Key<Json>{"params"}));
  table.push_back(command("session_render", session_render, Key<fs::path>{"sessionPath"}, Key<fs::path>{"outPath"}));
}

}  // namespace desktop::commands
