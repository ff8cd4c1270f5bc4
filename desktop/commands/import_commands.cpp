// The song search and import commands.  Their outside programs run on the
// blocking pool; the commands themselves keep nothing between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>
#include <system_error>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/import_records.h"
#include "desktop/commands/imports_dir.h"
#include "desktop/online/cover_art.h"
#include "desktop/online/file_title.h"
#include "desktop/online/media_download.h"
#include "desktop/online/song_search.h"
#include "engine/analysis/decoder.h"
#include "engine/engine.h"
#include "platform/locations.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

namespace importer = desktop::online::importer;

constexpr std::uint64_t kDefaultMaxResults = 5;

// Turns a hit list into the page's JSON array, in the importer's order, for both search_songs and
// resolve_playlist. No hits gives an empty array, not an error.
Answer hits_answer(const std::vector<SearchResultInfo>& hits) {
  Json list = Json::array();
  for (const auto& hit : hits) list.push_back(platform::json::to_json(hit));
  return list;
}

Answer search_songs(const CommandContext& ctx, std::string query, std::optional<std::uint64_t> max_results) {
  // A missing maxResults becomes 5, while an explicit value, 0 included, goes to the importer as
  // it is.
  const std::uint64_t limit = max_results.value_or(kDefaultMaxResults);
  auto found = await_blocking(
      ctx, "Thread error: ", [query = std::move(query), limit] { return importer::search_songs(query, limit); });
  // await_blocking's result has two layers: the outer error means the job itself did not complete
  // and carries the "Thread error: " prefix, the inner one is the importer's own text. The outer
  // must be tested first, because the inner result exists only when the outer one holds a value.
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(std::move(found->error()));
  return hits_answer(**found);
}

Answer resolve_playlist(const CommandContext& ctx, std::string url) {
  auto listed =
      await_blocking(ctx, "Thread error: ", [url = std::move(url)] { return importer::resolve_playlist(url); });
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (!*listed) return std::unexpected(std::move(listed->error()));
  return hits_answer(**listed);
}

namespace online = desktop::online;
namespace fs = std::filesystem;

constexpr const char* kImportProgressEvent = "import-progress";

// After a download: analyses the file and adds it under the download's
// title and source, then looks up its cover art on a task that is not
// awaited.  A song that did not reach the library is an error, in the
// words quick_import uses, so the page counts only songs that arrived.
std::expected<void, std::string> auto_add_to_library(const CommandContext& ctx, const online::ImportResult& result) {
  // The job captures its own copy of the path, so it refers to nothing in the caller's result
  // while it runs on the pool.
  auto analysis = await_blocking(ctx, "Thread error: ", [path = result.path] { return engine::analyze_song(path); });
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  if (!*analysis) return std::unexpected("analyze: " + (*analysis).error().text());
  // The library is locked after the analysis has finished, so other commands are not kept waiting
  // during that long step. The guard then lives until the function returns, which covers both the
  // check for an open library and the insert.
  const auto library = ctx.state.library.lock_safe();
  if (!library->has_value()) return std::unexpected(std::string("Library not initialized"));
  const auto id = (*library)->add_song(**analysis, result.path, result.title, result.source);
  // The cover art task needs the new row's id, so it starts only after a successful insert. It
  // receives copies of the title, the database path and the id, and therefore neither uses the
  // guard nor depends on this call still running.
  if (!id) return std::unexpected(id.error());
  (void)ctx.runtime.spawn(
      [title = result.title, db = (*library)->db_path(), id = *id] { online::store_cover_art(title, db, id); });
  return {};
}

// Answers ImportInfo only for a song that is now in the library.
Answer download_song(const CommandContext& ctx, std::string url) {
  auto out_dir = get_imports_dir();
  if (!out_dir) return std::unexpected(std::move(out_dir.error()));
  // The observer holds its own copy of the event sink, not a reference to ctx, and is shared so
  // that the download job can keep it alive for as long as it reports progress.
  auto observer = std::make_shared<std::function<void(online::DownloadProgress)>>(
      [events = ctx.events](online::DownloadProgress p) {
        // Without an event sink the progress is dropped and the download goes on.
        if (events) events(kImportProgressEvent, platform::json::to_json(p));
      });
  auto downloaded = await_blocking(ctx, "Thread error: ", [url = std::move(url), out_dir = *out_dir, observer] {
    return importer::download_search_result(url, out_dir, observer);
  });
  // Three failures can end the command, in this order: the job, the download, and the step into
  // the library. After the last one the downloaded file is not removed here.
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));
  if (!*downloaded) return std::unexpected(std::move(downloaded->error()));
  if (auto added = auto_add_to_library(ctx, **downloaded); !added) return std::unexpected(std::move(added.error()));
  return platform::json::to_json(**downloaded);
}

// Whether anything is at path (links followed).
bool exists_at(const fs::path& path) {
  std::error_code ec;
  // fs::exists counts a status of unknown type as existing, so the error code is tested as well. A
  // link whose target is gone gives false, and nothing is thrown.
  return fs::exists(fs::status(path, ec)) && !ec;
}

// Adds a file already on disk to the library under its present path; nothing is copied into the
// imports folder. The steps run from the existence check through the analysis to the insert, so a
// wrong path is answered before any decoding starts.
Answer quick_import(const CommandContext& ctx, fs::path path) {
  if (!exists_at(path)) return std::unexpected("file not found: " + platform::unicode::excerpt(path.string()));
  const std::string title = online::file_title(path, "Untitled");
  auto analysis = await_blocking(ctx, "thread: ", [path] { return engine::analyze_song(path); });
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  // Of several files dropped at once, the failure says which one it was.
  if (!*analysis) {
    return std::unexpected("analyze: " + platform::unicode::excerpt(path.filename().string()) + ": " +
                           (*analysis).error().text());
  }
  // A reference into analysis, which stays alive to the end of the function, so the song's samples
  // are not copied.
  const engine::SongAnalysis& song = **analysis;
  // Locked after the analysis for the same reason as in auto_add_to_library: the slow part runs
  // without the lock.
  const auto library = ctx.state.library.lock_safe();
  if (!library->has_value()) return std::unexpected(std::string("Library not initialized"));
  const auto id = (*library)->add_song(song, path.string(), title, "drag_import");
  if (!id) return std::unexpected(id.error());
  // A song whose analysis holds no decoded audio is answered with a duration of 0.0, which avoids
  // reading through a null pointer.
  return platform::json::to_json(
      QuickImportResult{*id, title, song.bpm, song.key.text(), song.audio ? song.audio->duration_secs() : 0.0});
}

// Unlike quick_import, this decodes the file without analysing it, so there is no tempo or key to
// store. The answer is the bare library id, not a record.
Answer import_sample_to_library(const CommandContext& ctx, fs::path path) {
  if (!exists_at(path)) return std::unexpected("file not found: " + platform::unicode::excerpt(path.string()));
  const std::string title = online::file_title(path, "Sample");
  // The two figures the library needs from the decoded audio. Returning just these lets the
  // samples be freed when the job ends instead of travelling back to the command.
  struct Measured {
    double duration_secs;
    std::uint32_t channels;
  };
  // The return type is spelled out because the two return statements have different types, from
  // which the compiler could not deduce one.
  auto measured = await_blocking(ctx, "thread: ", [path]() -> std::expected<Measured, std::string> {
    auto audio = engine::decoder::decode_file(path);
    if (!audio) return std::unexpected("decode: " + audio.error().text());
    return Measured{audio->duration_secs(), audio->channels};
  });
  if (!measured) return std::unexpected(std::move(measured.error()));
  // The job has already put "decode: " before this text, so it passes on unchanged.
  if (!*measured) return std::unexpected(std::move(measured->error()));
  const auto library = ctx.state.library.lock_safe();
  if (!library->has_value()) return std::unexpected(std::string("Library not initialized"));
  const auto id = (*library)->ghost_add_sample(path.string(), title, (*measured)->duration_secs, (*measured)->channels);
  if (!id) return std::unexpected(id.error());
  return *id;
}

}  // namespace

std::expected<std::string, std::string> get_imports_dir() {
  const auto folder = platform::locations::imports_folder();
  if (!folder) return std::unexpected(folder.error());
  // Decoding to code points and encoding again leaves well-formed UTF-8 as it was; only ill-formed
  // bytes change.
  return platform::unicode::encode_utf8(platform::unicode::decode_utf8(folder->string()));
}

void add_import_commands(std::vector<Command>& table) {
  // The keys stand in the order of the handler's parameters after the context, and their types
  // must match those parameters. Reordering one side without the other would bind arguments
  // wrongly or fail to compile.
  table.push_back(command("search_songs", search_songs, Key<std::string>{"query"},
                          Key<std::optional<std::uint64_t>>{"maxResults"}));
  table.push_back(command("resolve_playlist", resolve_playlist, Key<std::string>{"url"}));
  table.push_back(command("download_song", download_song, Key<std::string>{"url"}));
  table.push_back(command("quick_import", quick_import, Key<fs::path>{"path"}));
  table.push_back(command("import_sample_to_library", import_sample_to_library, Key<fs::path>{"path"}));
}

}  // namespace desktop::commands
