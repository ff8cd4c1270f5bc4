// The watch folder: a background thread that looks at one folder every few
// seconds and adds each new audio file to the song library, analysed, with
// the source "watch_folder".  Files present when watching starts are never
// imported.  It reports only through "[Corvane] " lines on its diagnostic
// stream.
//
// A file is imported once it has held still: the first pass that sees a new
// file notes its size and modification time, and a later pass that finds
// both unchanged imports it, so a file still being copied in is never
// analysed half-written.  Once imported (or failed), a path is never looked
// at again.  Names that are not valid UTF-8 are skipped with one diagnostic
// line: stored as lossy text, such a path could never be found again.  So
// are entries that are neither regular files nor folders, links followed
// (FIFOs, sockets, devices, a link to /dev/zero): their analysis would never
// end.  Names in diagnostic lines are written with control characters
// escaped (platform::unicode::printable), so a name cannot forge a line.
#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace desktop {

class WatchFolder {
 public:
  // folder: the folder to watch; db_path: the song library's database path.
  // diagnostics receives the "[Corvane] " lines; it must outlive the object.
  WatchFolder(std::filesystem::path folder, std::string db_path, std::ostream& diagnostics);

  // Marks every entry now in the folder as known, so it is never imported.
  // An unreadable folder leaves the known set empty.
  void prime();

  // One pass: lists the folder and imports each new audio file that has
  // held still since the previous pass, in listing order.  An unreadable
  // folder makes the pass do nothing.  Analysis runs on the caller's thread.
  void pass();

  // prime(), then a pass every interval, for ever.
  [[noreturn]] void run(std::chrono::milliseconds interval);

 private:
  struct Snapshot {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type mtime{};
    bool operator==(const Snapshot&) const = default;
  };

  void import(const std::filesystem::path& path, const std::string& path_text);

  std::filesystem::path folder_;
  std::string db_path_;
  std::ostream& diag_;
  std::set<std::string> known_;              // raw path bytes
  std::map<std::string, Snapshot> pending_;  // new files waiting to hold still
};

// The body of the watch-folder thread started at start-up: watches folder
// every 3 seconds until the process ends, writing to standard error.
[[noreturn]] void watch_folder_thread(std::filesystem::path folder, std::string db_path);

// Audio file names the watch folder accepts: extension (compared in lower
// case) mp3, wav, aac, m4a, mp4 or flac.
bool is_watched_audio_name(const std::filesystem::path& path);

}  // namespace desktop
