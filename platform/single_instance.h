// One running program per application folder.  The first launch takes a
// lock on "instance.lock" in the folder and listens on the socket
// "instance.socket" beside it; a later launch finds the lock taken and
// connects to the socket, which asks the first to bring its window forward.
// Folders differ per user and per data dir, so programs with different
// data dirs never meet.  The lock goes when the holder's process ends, also
// when it crashes; a stale socket file is replaced by the next holder.
//
// Thread rules: any thread; the descriptors are close-on-exec, so child
// programs never hold the lock.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

class InstanceLock {
 public:
  // Takes `folder`'s lock and starts listening.  Answers nothing when
  // another process holds the lock, and an error text when the lock cannot
  // be taken or the socket not opened (a read-only folder: "cannot lock
  // <path>: Read-only file system"), so the caller may run without one.
  static std::expected<std::optional<InstanceLock>, std::string> take(const std::filesystem::path& folder);

  // Listening, non-blocking: readable when a later launch has asked.
  int request_fd() const { return socket_.get(); }

 private:
  InstanceLock(UniqueFd lock, UniqueFd socket) : lock_(std::move(lock)), socket_(std::move(socket)) {}
  UniqueFd lock_;
  UniqueFd socket_;
};

// Asks the holder of `folder`'s lock to bring its window forward; false
// when nobody listens there.
bool ask_running_instance(const std::filesystem::path& folder);

// Accepts and closes every request waiting on `request_fd`; answers how
// many there were.
int take_instance_requests(int request_fd);

}  // namespace platform
