// Writing a file whole or not at all.  Every file Corvane writes for itself
// (the producer tag today; previews, exports, profiles, section indexes,
// sessions, pads, set lists and model files as they come) goes through
// AtomicFile, so that no failure can leave a target half-written:
//
//   - the bytes go to a private temporary file (mode 0600, created
//     exclusively under an unguessable name: "." + the target's name +
//     ".corvane-" + eight random letters and digits) in the target's own
//     folder;
//   - commit() flushes it, gives it its final mode, syncs it to disk, renames
//     it over the target in one step and syncs the folder;
//   - until commit() succeeds the target is untouched: a failed write (a full
//     disk), a failed commit, or a writer dropped without commit() leaves the
//     old file whole, and the temporary file is removed (only a crash of the
//     process can leave one behind, never a damaged target);
//   - such leftovers do not pile up: creating a writer removes the files of
//     its folder that have this temporary name pattern (of any target),
//     belong to this user and whose writer is gone.  Every writer holds a
//     lock (flock) on its temporary file until the file is renamed or
//     removed, so a file whose lock can be taken has no writer; on a file
//     system without such locks, a file last written more than an hour ago
//     counts as left behind.  No live writer's file is touched, and nothing
//     else in a user's folder ever is; remove_stale_temporaries does the
//     same for whole trees of the program's own folders at start-up;
//   - the target itself is never opened: a link there is replaced, not
//     followed, a FIFO there is replaced, never opened, and a folder there is
//     refused ("Is a directory") before anything is written.
//
// The new file keeps the permission bits of the regular file it replaces;
// a new name gets 0666 less the process's umask, as a plain create would.
//
// Typical use (errors are the system's text; prefix them with the step):
//
//   auto file = platform::AtomicFile::create(path);
//   if (!file) return fail("cannot create: " + file.error());
//   if (auto w = file->write(bytes); !w) return fail("write: " + w.error());
//   if (auto c = file->commit(); !c) return fail("commit: " + c.error());
//
// or replace_file(path, bytes) for bytes already in memory.  A writer that
// must reach a folder it resolved itself (through open_beneath, say) hands
// that folder's descriptor to create_in, so the file lands in the folder
// that was checked and nowhere else.
//
// Thread rules: one AtomicFile belongs to one thread at a time; different
// writers, also to one folder, may run on any threads at once.  Two writers
// to the same target at once: the last commit wins, whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

class AtomicFile {
 public:
  // Starts replacing the file at target.  Its folder must exist; links in
  // the folder's path are followed (the folder is the caller's to trust).
  // Errors: "Is a directory" for a folder at target or a path without a
  // file name, else the system's text for the folder or temporary file.
  static std::expected<AtomicFile, std::string> create(const std::filesystem::path& target);

  // The same for the entry `name` (one path component) of the folder open
  // at dir_fd.  The descriptor is duplicated; the caller keeps its own.
  static std::expected<AtomicFile, std::string> create_in(int dir_fd, std::string_view name);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  // Without a successful commit(): removes the temporary file.
  ~AtomicFile();

  // Appends bytes (buffered: an error may also surface at a later call).
  std::expected<void, std::string> write(const void* data, std::size_t size);
  std::expected<void, std::string> write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

  // Overwrites bytes already written, from offset on (a header whose sizes
  // are known only at the end); offset + size may not pass size().
  std::expected<void, std::string> write_at(std::uint64_t offset, const void* data, std::size_t size);

  // Bytes written so far.
  std::uint64_t size() const { return size_; }

  // Flushes, syncs and renames the file over the target (see above).  After
  // a failure the target is as it was and the temporary file is gone.
  std::expected<void, std::string> commit();

  // After any failed call the temporary file is gone and every later call
  // fails with "an earlier write failed: " and the first cause; after
  // commit() they fail with "file already committed".

 private:
  AtomicFile(UniqueFd folder, std::string name, std::string temp_name, UniqueFd file, UniqueFd lock, mode_t mode);
  std::expected<void, std::string> flush();
  std::expected<void, std::string> check_open() const;
  // Discards the temporary file and closes the writer with cause.
  std::expected<void, std::string> fail(std::string cause);
  void discard();

  UniqueFd folder_;
  std::string name_;
  std::string temp_name_;  // empty once committed or discarded
  UniqueFd file_;
  UniqueFd lock_;  // the same open file, holding the writer's lock until temp_name_ is renamed or removed
  mode_t mode_ = 0;
  std::vector<char> buffer_;
  std::uint64_t size_ = 0;
  std::string closed_;  // why no more calls are taken; empty while open
};

// Replaces the file at target with contents through an AtomicFile.  Errors
// as AtomicFile's: the system's text.
std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view contents);

// Removes the temporary files whose writers are gone (the rule above) from
// folder and the folders below it, down to `depth` levels below (0: folder
// alone); links below folder are never followed.  Failures are ignored.
// Takes as long as the tree is large: for start-up, off the window's
// thread.
inline constexpr int kStaleSweepDepth = 8;
void remove_stale_temporaries(const std::filesystem::path& folder, int depth = kStaleSweepDepth);

}  // namespace platform
