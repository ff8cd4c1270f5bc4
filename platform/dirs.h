// Per-user locations, from the environment (XDG base directories):
//   data dir  = $XDG_DATA_HOME, else $HOME/.local/share
//   cache dir = $XDG_CACHE_HOME, else $HOME/.cache
//   temp dir  = $TMPDIR, else /tmp
//   home dir  = $HOME
// A variable counts only when it holds an absolute path.  Each function
// reads the environment when called; nothing is cached.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> cache_dir();
std::optional<std::filesystem::path> home_dir();
std::filesystem::path temp_dir();

// Creates a new private folder (mode 0700, unguessable name starting with
// prefix) in the temp dir and returns its path, or the cause of failure.
std::expected<std::filesystem::path, std::string> make_private_temp_dir(const std::string& prefix);

// The start of the names of this run's private temp folders of prefix:
// prefix, this process's id in decimal and "-".  A folder made by
// make_private_temp_dir(run_temp_prefix(prefix)) is known to be left
// behind once no process of that id lives.
std::string run_temp_prefix(const std::string& prefix);

// Removes the folders that make_private_temp_dir(run_temp_prefix(prefix))
// made in the temp dir for runs that have ended: real folders (not links)
// of this user, named prefix, a process id, "-" and six characters, whose
// process is gone, with their contents.  A live process of that id, whatever
// program it runs, keeps its folders.  Nothing else is touched; failures are
// ignored.
void remove_ended_runs_temp_dirs(const std::string& prefix);

// A folder of the fixed name `name` in the temp dir that is safe to use as
// ours: made with mode 0700 when missing; taken when it is a real folder
// (not a link) owned by this user, its mode tightened to 0700 when wider.
// When anyone else holds the name (another owner, a link, a file), a new
// private folder (make_private_temp_dir(name + "-")) is made instead, so
// nothing written there can be read or redirected by another user; that
// folder is new on every call.  Error: the cause when neither can be made.
std::expected<std::filesystem::path, std::string> owned_temp_dir(const std::string& name);

// earlier, when it is still a folder of ours that only we can enter (as
// owned_temp_dir judges, mode tightened to 0700 when wider); else a new
// make_private_temp_dir(prefix).  For a private folder that one run keeps
// using: when the system has cleared it away, or anyone else holds its
// name, the next use gets a fresh one.  Error: make_private_temp_dir's.
std::expected<std::filesystem::path, std::string> reuse_private_temp_dir(
    const std::optional<std::filesystem::path>& earlier, const std::string& prefix);

// Removes a private temp folder and its contents when it goes out of scope.
class ScopedTempDir {
 public:
  // Throws std::runtime_error when the folder cannot be created.
  explicit ScopedTempDir(const std::string& prefix = "corvane-");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace platform
