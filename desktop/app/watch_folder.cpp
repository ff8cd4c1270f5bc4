/*
 * Polls a folder and moves each path through two states: pending_, holding the size and time last
 * seen, and known_, which ends further interest in it. run calls prime once and then pass
 * repeatedly; pass filters the listing, compares snapshots and hands settled files to import,
 * which analyses the song and writes it to the library. This all happens on the calling thread, so
 * the two containers have no lock and a long analysis delays the next pass.
 */
#include "desktop/app/watch_folder.h"

#include <algorithm>
#include <iostream>
#include <system_error>
#include <thread>

#include "desktop/library/library.h"
#include "engine/engine.h"
#include "platform/regular_file.h"
#include "platform/unicode.h"

namespace desktop {
namespace {

constexpr std::chrono::seconds kInterval{3};
constexpr std::string_view kAccepted[] = {"mp3", "wav", "aac", "m4a", "mp4", "flac"};
constexpr std::string_view kSource = "watch_folder";

// The raw bytes of every readable entry, in listing order; nothing when the
// folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> list(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // A failure part way still returns the entries read before it; only a folder that cannot be
  // opened gives nothing.
  return entries;
}

std::string lossy(const std::string& bytes) {
  return platform::unicode::encode_utf8(platform::unicode::decode_utf8(bytes));
}

}  // namespace

bool is_watched_audio_name(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  // extension() keeps the dot: "song" gives "" and "song." gives ".", both refused here, while
  // "Mix.MP3" gives ".MP3", lowered below to "mp3" and accepted.
  if (ext.size() < 2 || !platform::unicode::is_valid_utf8(ext)) return false;
  const std::string lower = platform::unicode::to_lower(std::string_view(ext).substr(1));
  return std::ranges::find(kAccepted, lower) != std::end(kAccepted);
}

WatchFolder::WatchFolder(std::filesystem::path folder, std::string db_path, std::ostream& diagnostics)
    : folder_(std::move(folder)), db_path_(std::move(db_path)), diag_(diagnostics) {}

void WatchFolder::prime() {
  if (auto entries = list(folder_)) {
    for (const auto& p : *entries) known_.insert(p.native());
  }
}

void WatchFolder::pass() {
  auto entries = list(folder_);
  if (!entries) return;
  std::map<std::string, Snapshot> still_pending;
  for (const auto& path : *entries) {
    const std::string& raw = path.native();
    if (known_.contains(raw) || !is_watched_audio_name(path)) continue;
    if (!platform::unicode::is_valid_utf8(raw)) {
      known_.insert(raw);
      diag_ << "[Corvane] Watch folder: skipping a file whose name is not valid UTF-8: "
            << platform::unicode::printable(raw) << std::endl;
      continue;
    }
    std::error_code ec;
    // A FIFO, socket or device (or a link to one) would hang or never end
    // the analysis.  A folder goes on to the decoder, which refuses it.
    const auto type = std::filesystem::status(path, ec).type();
    // Not marked known, as the entry may be gone or unreadable only for now; a later pass tries it
    // again.
    if (ec) continue;
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::directory) {
      known_.insert(raw);
      diag_ << "[Corvane] Watch folder: skipping " << platform::unicode::printable(raw) << ": "
            << platform::kNotRegularFile << std::endl;
      continue;
    }
    Snapshot now;
    now.mtime = std::filesystem::last_write_time(path, ec);
    if (ec) continue;
    // file_size has no portable result for a folder, so folders are compared by modification time
    // alone.
    now.size = type == std::filesystem::file_type::regular ? std::filesystem::file_size(path, ec) : 0;
    if (ec) continue;
    const auto seen = pending_.find(raw);
    // A copy seen at 4 MB, then at 9 MB, then at 9 MB with the same time is noted twice and
    // imported on the third pass.
    if (seen == pending_.end() || !(seen->second == now)) {
      still_pending[raw] = now;  // new or still changing: look again next pass
      continue;
    }
    import(path, raw);
  }
  // The map is rebuilt on each pass, so a path that vanished or could not be examined drops out
  // and must be noted afresh before it can be imported.
  pending_ = std::move(still_pending);
}

void WatchFolder::import(const std::filesystem::path& path, const std::string& path_text) {
  diag_ << "[Corvane] Watch folder: new file detected: " << platform::unicode::printable(path_text) << std::endl;
  // Marked before the work starts, so each early return below, even for a library that will not
  // open, leaves the path settled.
  known_.insert(path_text);
  const std::string title = lossy(path.stem().native());
  const std::string shown_title = platform::unicode::printable(title);
  auto analysis = engine::analyze_song(path);
  if (!analysis) {
    diag_ << "[Corvane] Watch folder: analysis failed for " << shown_title << ": " << analysis.error().text()
          << std::endl;
    return;
  }
  // Opened only after the analysis and released on return, so no library handle is held during the
  // slow part.
  auto library = SongLibrary::open(db_path_);
  if (!library) {
    diag_ << "[Corvane] Watch folder: cannot open the song library for " << shown_title << ": " << library.error()
          << std::endl;
    return;
  }
  auto added = library->add_song(*analysis, path_text, title, kSource);
  if (!added) {
    diag_ << "[Corvane] Watch folder: could not add " << shown_title << " to library: " << added.error() << std::endl;
    return;
  }
  diag_ << "[Corvane] Watch folder: added " << shown_title << " to library" << std::endl;
}

void WatchFolder::run(std::chrono::milliseconds interval) {
  // Primed before the first wait, so a file arriving during that wait already counts as new.
  prime();
  for (;;) {
    std::this_thread::sleep_for(interval);
    pass();
  }
}

void watch_folder_thread(std::filesystem::path folder, std::string db_path) {
  WatchFolder watcher(std::move(folder), std::move(db_path), std::cerr);
  watcher.run(kInterval);
}

}  // namespace desktop
