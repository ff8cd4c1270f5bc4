#include "platform/dirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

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
