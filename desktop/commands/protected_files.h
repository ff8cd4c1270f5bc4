// The files that no output may replace, and the names no output may make:
// the song library's database with its "-wal", "-shm" and "-journal"
// companions, every song of the library, the songs of slots "a" and "b",
// and the song (or session) files the writer itself reads.  Every writer of
// a path the page or a file names checks that path here first (the export,
// set-list and session commands, and the page's own file writes through
// the shell), so a slip of the file dialog cannot replace the library with
// a WAV file or a song with a mix.
//
// A song or a file the writer reads is matched by identity (device and
// inode, links followed) where both it and the target exist, so another
// spelling of the same path ("./x", a link, a hard link) is caught; where
// either does not exist, by the normalised path (absolute, links of the
// existing part resolved, "." and ".." folded), so a mix is never written
// where a moved song is awaited.  The library's four files are matched by
// name too, existing or not, also as a folder on the way to the target:
// SQLite makes them when it needs them, and a folder named like one
// ("library.db-wal/x.wav") leaves the library unopenable.  A name is
// matched in the library's folder however that folder is reached: each
// folder on the way to the target that exists is compared with it by
// identity, so a bind mount or any other alias the path's normal form does
// not reveal is caught too.
//
// Thread rules: a ProtectedFiles is a plain value, used by one thread at a
// time; of_state takes and releases the library lock, then each slot's lock
// in turn, never two at once.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::commands {

class AppState;

class ProtectedFiles {
 public:
  // What every writer keeps: the library's files, described as "the song
  // library"; the source files of slots "a" and "b", as "the song in slot
  // a" and "the song in slot b"; and the path of every library song, as "a
  // song of the library".  Without a library only the slots' songs; when
  // the library's songs cannot be listed, its files and the slots' songs.
  static ProtectedFiles of_state(AppState& state);

  // Adds the file at path, described by what ("a song of the set").  Files
  // added here are matched after the library's files and before the slots'
  // and the library's songs, so their description is the one shown.
  void add(std::filesystem::path path, std::string what);

  // Refuses out when writing there would replace one of the files or make
  // one of the library's names:
  //   "{key} is {what}, not overwritten: {out}" for the first match;
  //   "{key} is in the way of the song library, not written: {out}" when a
  //   folder on the way to out is named as one of the library's files.
  // out is shown printable and cut short.  Blocks on the file system.
  std::expected<void, std::string> check(std::string_view key, const std::filesystem::path& out) const;

  // check, and where out may be written, its folder named for the start-up
  // sweep (remember_output_folder): the step a writer takes just before it
  // writes out.  The same refusals as check.
  std::expected<void, std::string> clear_for_writing(std::string_view key, const std::filesystem::path& out) const;

 private:
  struct File {
    std::filesystem::path path;
    std::string what;
  };

  // Where the library's files sit, by identity: its folder's device and
  // inode (when the folder could be looked at).  Their four names are
  // those of library_files_.
  struct Folder {
    dev_t device = 0;
    ino_t inode = 0;
  };

  // How a path meets the library's names in its folder.
  enum class Meeting { None, Target, OnTheWay };
  Meeting meets_library_names(const std::filesystem::path& normalised) const;

  std::vector<std::filesystem::path> library_files_;  // normalised
  std::optional<Folder> library_folder_;
  std::vector<File> added_;
  std::vector<File> slot_songs_;
  std::vector<std::filesystem::path> library_songs_;
};

}  // namespace desktop::commands
