// The media downloader's two jobs beside the search: listing a playlist
// flat, and fetching one media address or downloader search expression as
// an MP3 file into a folder with progress records.  "yt-dlp" is found on
// PATH and started with an argument vector; the address always stands
// behind its end-of-options marker "--".
//
// Every run passes "--ignore-config", so the user's own downloader settings
// cannot change these fixed command lines.  A download passes
// "--no-playlist", so an address that also names a list fetches its one
// item, and "--playlist-items 1", since a web page with several media is
// read as a list whatever "--no-playlist" says.
//
// Thread rules: blocking; call on a blocking worker.  The download reads
// both of the downloader's streams line by line while the child runs, so
// neither pipe can fill up and stall it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/online/song_search.h"

namespace desktop::online {

// One finished download.
struct ImportResult {
  std::string path;   // the MP3 file, as the downloader printed it
  std::string title;  // from the metadata query, or "Unknown"
  std::optional<double> duration_secs;
  std::string source;  // "youtube", "soundcloud", "spotify", "apple_music" or "url"
};

// One progress record; keys of its JSON form in field order.
struct DownloadProgress {
  double percent = 0.0;  // 0 at start, the line's percentage, 95 converting, 100 done
  std::string speed;     // always empty
  std::string eta;       // empty, or "Converting..." while converting
  std::string status;    // "downloading", "converting" or "done"
};

// Receives the records of one download; its calls never overlap.  Shared,
// callable from any thread.
using ProgressObserver = std::shared_ptr<std::function<void(DownloadProgress)>>;

inline constexpr const char* kYtdlpMissing = "yt-dlp not found. Install it: brew install yt-dlp";

namespace importer {

// The percentage of a "[download]" line: the last blank-separated piece
// before the first "%", read as a number (not clamped); nothing otherwise.
std::optional<double> parse_ytdlp_progress(std::string_view line);

// Hands DownloadProgress{percent, speed, eta, status} to the observer, if any.
void report_progress(const ProgressObserver& observer, const std::string& status, const std::string& speed,
                     const std::string& eta, double percent);

// Lists url flat; source "spotify" when url contains "spotify", else
// "soundcloud" when it contains "soundcloud", else "youtube".  Errors:
// kYtdlpMissing, list_flat's, or "Playlist listing failed: {the
// downloader's last error line, excerpted}" when the listing ends without
// success (without that line, the text up to the colon).
std::expected<std::vector<SearchResult>, std::string> resolve_playlist(const std::string& url);

// Downloads the one item of url into out_dir (created with its parents) as
// "{title} [{media id}].mp3", or, when a file of that name is there
// already (two media of one title and id, or the same address fetched
// again), as "{title} [{media id}] (2).mp3", " (3)" and so on: each
// download gets a file of its own, never replacing another's.  The
// downloader runs in a private folder inside out_dir (".download-" and six
// characters), from which the file it printed last moves into out_dir;
// the folder goes with all else it held (the other files it printed,
// partial files of a failed run).  Such folders left by a run that never
// ended (a crash) are swept first, as sweep_download_folders says.  The answer's path is out_dir's file,
// absolute when out_dir is (a printed path outside that folder is answered
// as printed).  Progress comes from the "[download] …%" lines the
// downloader is asked for ("--progress --newline").  Errors (fixed):
//   kYtdlpMissing
//   "Failed to create directory {out_dir}: {system text}"
//   "Failed to run yt-dlp: {system text}"     (the metadata query cannot start)
//   "Failed to start yt-dlp: {system text}"   (the download cannot start, or
//                                              its private folder cannot be made)
//   "yt-dlp failed: {the last error-stream line, excerpted}" ("yt-dlp
//                                              failed" when it wrote none)
//   "Download completed but no output file path returned"
//   "Failed to move the download into {out_dir}: {system text}"
// A failed download sends no "done" record.
std::expected<ImportResult, std::string> download_search_result(const std::string& url, const std::string& out_dir,
                                                                const ProgressObserver& observer);

// Removes, with all they hold, the working folders in out_dir that no
// download holds any more: only entries named ".download-" and six
// letters or digits, only real folders (never a link or a file of that
// name), and only when no running download, of this process or another,
// holds the folder's lock.  Answers how many were removed; an unreadable
// out_dir removes none.
std::size_t sweep_download_folders(const std::filesystem::path& out_dir);

// The download step of download_search_result: runs the download command
// for url in folder (its working directory), reporting the progress and
// converting records as the lines come from both of its streams, and
// answers the non-blank lines it printed, in order.  Errors: "Failed to
// start yt-dlp: {system text}", "yt-dlp failed…" as above.  Sends no
// "done" record.
std::expected<std::vector<std::string>, std::string> download_with_progress(const std::string& url,
                                                                            const std::filesystem::path& folder,
                                                                            const ProgressObserver& observer);

}  // namespace importer
}  // namespace desktop::online
