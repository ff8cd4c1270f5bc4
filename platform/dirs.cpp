#include "platform/dirs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return std::filesystem::path(v);
}

std::optional<std::filesystem::path> xdg(const char* name, const char* under_home) {
  if (auto p = absolute_env(name)) return p;
  if (auto home = absolute_env("HOME")) return *home / under_home;
  return std::nullopt;
}

// Whether path is a folder of ours that only we can enter: opened without
// following a link, so the checks and the chmod apply to the folder itself.
bool private_folder_of_ours(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<std::filesystem::path> data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> cache_dir() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> home_dir() { return absolute_env("HOME"); }

std::filesystem::path temp_dir() {
  if (auto p = absolute_env("TMPDIR")) return *p;
  return "/tmp";
}

std::expected<std::filesystem::path, std::string> make_private_temp_dir(const std::string& prefix) {
  // mkdtemp creates the folder with mode 0700 and a random suffix, failing
  // rather than reusing a name that exists.
  std::string pattern = (temp_dir() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(std::string("cannot create temporary folder: ") + std::strerror(errno));
  }
  return std::filesystem::path(pattern);
}

std::string run_temp_prefix(const std::string& prefix) { return prefix + std::to_string(::getpid()) + "-"; }

void remove_ended_runs_temp_dirs(const std::string& prefix) {
  constexpr std::size_t kRandomChars = 6;  // mkdtemp's XXXXXX
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp_dir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 2 + kRandomChars) continue;
    const std::string_view run(name.data() + prefix.size(), name.size() - prefix.size() - 1 - kRandomChars);
    if (name[name.size() - 1 - kRandomChars] != '-' || run.front() == '0' ||
        !std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    pid_t pid = 0;
    if (std::from_chars(run.data(), run.data() + run.size(), pid).ec != std::errc() || ::kill(pid, 0) == 0 ||
        errno != ESRCH) {
      continue;  // a process of that id lives (or may: EPERM)
    }
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

std::expected<std::filesystem::path, std::string> owned_temp_dir(const std::string& name) {
  const std::filesystem::path path = temp_dir() / name;
  // A missing folder is made ours here; any other failure leaves the name
  // to whoever holds it.
  ::mkdir(path.c_str(), 0700);
  if (private_folder_of_ours(path)) return path;
  return make_private_temp_dir(name + "-");
}

std::expected<std::filesystem::path, std::string> reuse_private_temp_dir(
    const std::optional<std::filesystem::path>& earlier, const std::string& prefix) {
  if (earlier && private_folder_of_ours(*earlier)) return *earlier;
  return make_private_temp_dir(prefix);
}

ScopedTempDir::ScopedTempDir(const std::string& prefix) {
  auto p = make_private_temp_dir(prefix);
  if (!p) throw std::runtime_error(p.error());
  path_ = *p;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace platform
