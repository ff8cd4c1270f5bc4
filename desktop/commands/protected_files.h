// The files that no output of a command may replace: the song library's
// database with its "-wal" and "-shm" companions, and the song (or
// session) files the command itself reads.  Every command that writes to a
// path the page names checks that path here first, so a slip of the file
// dialog cannot replace the library with a WAV file or a song with its own
// mix.  Files are compared by identity (device and inode, links followed),
// so another spelling of the same path ("./x", a link, a hard link) is
// caught too; a name that holds no file yet matches nothing.
//
// Thread rules: a ProtectedFiles is a plain value, used by one thread at a
// time; of_library takes and releases the library lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::commands {

class AppState;

class ProtectedFiles {
 public:
  // The library's database and its -wal and -shm files (nothing without a
  // library), described as "the song library".  Takes the library lock.
  static ProtectedFiles of_library(AppState& state);

  // Adds the file at path, described by what ("a song of the set").
  void add(std::filesystem::path path, std::string what);

  // Adds the source files of the songs in slots "a" and "b", as "the song
  // in slot a" and "the song in slot b" (an empty slot adds nothing).
  void add_slot_songs(AppState& state);

  // Refuses out when it is one of the files: "{key} is {what}, not
  // overwritten: {out}" with the first match's description and out shown
  // printable and cut short.  Blocks on the file system.
  std::expected<void, std::string> check(std::string_view key, const std::filesystem::path& out) const;

 private:
  struct File {
    std::filesystem::path path;
    std::string what;
  };
  std::vector<File> files_;
};

}  // namespace desktop::commands
