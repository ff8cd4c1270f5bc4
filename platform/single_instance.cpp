/*
 * Uses a file lock to decide which process holds a folder and a Unix socket to let others signal
 * it. take() locks first and touches the socket only as the holder; ask_running_instance()
 * connects to that socket, and take_instance_requests() drains the connections on the holder's
 * side. No bytes are exchanged: the connection itself is the request.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.socket";
constexpr int kBacklog = 8;

std::string failure(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// The socket's address, reached through the open folder: a socket path is
// limited to about a hundred bytes, which a deep data dir exceeds, while
// /proc/self/fd/<n>/instance.socket stays short.  False when even that is
// too long.
bool socket_address(int folder_fd, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kSocketName;
  // The terminating null needs a place too, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::take(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(failure("cannot open", folder));
  UniqueFd lock(::openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected(failure("cannot lock", folder / kLockName));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which becomes an empty optional, not
  // an error. The lock lasts while this open file does, so the descriptor moves into the result.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return std::unexpected(failure("cannot lock", folder / kLockName));
  }
  // Holding the lock, any socket file left is a crashed holder's.
  ::unlinkat(dir.get(), kSocketName, 0);
  // Non-blocking, because take_instance_requests() accepts until the call fails; a blocking socket
  // would hang it once the queue is empty.
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_un address;
  if (!socket || !socket_address(dir.get(), address) ||
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(socket.get(), kBacklog) != 0) {
    return std::unexpected(failure("cannot listen on", folder / kSocketName));
  }
  return std::optional<InstanceLock>(InstanceLock(std::move(lock), std::move(socket)));
}

bool ask_running_instance(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address;
  // connect succeeds once the connection is queued, without waiting for the holder to accept it.
  return dir && socket && socket_address(dir.get(), address) &&
         ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

int take_instance_requests(int request_fd) {
  int taken = 0;
  while (true) {
    const int client = ::accept4(request_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      // An empty queue (EAGAIN) ends the loop here, as does an error other than EINTR.
      return taken;
    }
    ::close(client);
    ++taken;
  }
}

}  // namespace platform
