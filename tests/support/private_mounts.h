// Mounts that only one child process of a test sees: a mount namespace of
// its own (through a user namespace where the test is not privileged), for
// hiding places of the system, for a full disk (a tmpfs of a few pages) or
// for a folder reached at a second place (a bind mount).
// Header-only.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

namespace private_mounts_detail {

inline bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

inline bool write_whole(const char* file, std::string_view text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write_all(fd, text);
  ::close(fd);
  return ok;
}

}  // namespace private_mounts_detail

// The exit status of a child that got no private mount namespace.
inline constexpr int kNoPrivateMounts = 77;

// In a child process (single-threaded, as fork leaves it): enters a mount
// namespace of its own, through a user namespace when not privileged, with
// every mount private, so that no mount made after it reaches the parent's
// namespace.  False when the system refuses.
inline bool enter_private_mount_namespace() {
  using private_mounts_detail::write_whole;
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!write_whole("/proc/self/setgroups", "deny") || !write_whole("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write_whole("/proc/self/gid_map", "0 " + gid + " 1")) {
      return false;
    }
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs body in a child process (forked, so body must not rely on the
// parent's threads) with a mount namespace of its own in which `mounts` has
// made the mounts body needs (false when the system refused one), and
// answers what body returned.  Nothing when the system gives the test no
// private mount namespace or refuses its mounts; "child failed" when the
// child died or could not answer.
inline std::optional<std::string> in_private_mounts(const std::function<bool()>& mounts,
                                                    const std::function<std::string()>& body) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return "child failed";
  const pid_t child = ::fork();
  if (child < 0) return "child failed";
  if (child == 0) {
    ::close(answer[0]);
    if (!enter_private_mount_namespace() || !mounts()) ::_exit(kNoPrivateMounts);
    ::_exit(private_mounts_detail::write_all(answer[1], body()) ? 0 : 1);
  }
  ::close(answer[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(answer[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPrivateMounts) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

// in_private_mounts with an empty tmpfs of `bytes` (rounded up to whole
// pages) at the existing folder `place`.
inline std::optional<std::string> in_small_tmpfs(const std::filesystem::path& place, std::size_t bytes,
                                                 const std::function<std::string()>& body) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  return in_private_mounts(
      [&] { return ::mount("none", place.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0; }, body);
}

// in_private_mounts with the folder `source` also reached at the existing
// folder `place` (a bind mount).
inline std::optional<std::string> with_bind_mount(const std::filesystem::path& source,
                                                  const std::filesystem::path& place,
                                                  const std::function<std::string()>& body) {
  return in_private_mounts([&] { return ::mount(source.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) == 0; },
                           body);
}

}  // namespace testsupport
