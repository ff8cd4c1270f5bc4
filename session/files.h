// Session files: one UTF-8 text file holding one session document, at a
// path the page names.  The file is a session's only state; nothing is
// cached between commands.  The errors are plain texts that the session
// commands pass to the page unchanged.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "session/model.h"

namespace session {

// The largest session file read_session accepts, and so the largest
// write_session writes: a document it could not read back would lose the
// session.  A document of a hundred blocks with their words takes well
// under a megabyte.
inline constexpr std::size_t kMaxSessionFileBytes = 32u << 20;

// The whole session file at path as UTF-8 text, unparsed.  Error: the
// "read {path}: {cause}" text of read_session below.  Caller's thread;
// blocks on the disk.
std::expected<std::string, std::string> read_session_text(const std::filesystem::path& path);

// Reads and parses the session file at path.  Errors:
//   "read {path}: {cause}" when the file cannot be read as a whole: the
//   system's message and error number (no such file, no permission, a
//   folder), "not a regular file" (a pipe or device is never opened for
//   reading, so it cannot block), "larger than 33554432 bytes", or "not
//   valid UTF-8";
//   "parse {path}: {printed SessionError}" for a Json or InvalidSession
//   error of LyricSession::from_json.
// The path is shown as passed.  Caller's thread; blocks on the disk.
std::expected<LyricSession, std::string> read_session(const std::filesystem::path& path);

// Writes the session's document text to path, replacing the file whole
// through platform::replace_file: a temporary file in the same folder is
// synced and renamed over it, so a failed write leaves the old contents,
// and a link at path is replaced by the file, never followed.  No folder is
// created.  Errors:
//   "serialize: {message}" when the document cannot be written (a float
//   that is not finite; LyricSession::to_json), and then no file is
//   touched;
//   "write {path}: larger than 33554432 bytes" when the document's text
//   would pass kMaxSessionFileBytes, and then no file is touched either;
//   "write {path}: {system message}".
// Caller's thread; blocks on the disk.
std::expected<void, std::string> write_session(const std::filesystem::path& path, const LyricSession& session);

// The locks that serialise edits of one session file within the process,
// so that two commands editing the same file at once each see the other's
// change instead of the later write dropping the earlier one.  Paths that
// name the same file through "." or ".." parts or linked folders share a
// lock; a link at the file itself is not followed, as a write replaces it.  Safe to use from any thread; one instance
// serves the process (the command layer owns it).
class SessionFileLocks {
  struct Entry {
    std::mutex mutex;
    std::size_t users = 0;  // Holds waiting for or owning the mutex; guarded by table_mutex_
  };

 public:
  // Owns the lock of one file until it is destroyed.
  class Hold {
   public:
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class SessionFileLocks;
    Hold(SessionFileLocks& owner, std::string key, Entry& entry);

    SessionFileLocks& owner_;
    std::string key_;
    Entry& entry_;
  };

  // Blocks until no other Hold of the same file exists, then returns one.
  Hold lock(const std::filesystem::path& path);

 private:
  std::mutex table_mutex_;
  std::map<std::string, std::unique_ptr<Entry>> table_;
};

// One edit of a session file under its lock: reads it (read_session),
// applies `change`, and writes it back (write_session).  The first failure
// is the answer: a read, parse, serialize or write text as above, or the
// text that `change` returns, in which case nothing is written.
std::expected<void, std::string> edit_session_file(
    SessionFileLocks& locks, const std::filesystem::path& path,
    const std::function<std::expected<void, std::string>(LyricSession&)>& change);

}  // namespace session
