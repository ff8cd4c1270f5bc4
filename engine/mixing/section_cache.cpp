#include "engine/mixing/section_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/locations.h"

namespace engine::section_cache {
namespace fs = std::filesystem;
namespace {

std::string os_error() { return std::strerror(errno); }

// Replaces the file at target with contents: written to a new private file
// (mode 0600) in the same folder, synced, then renamed over target in one
// step, so the target is either the old file or the whole new one.
std::expected<void, std::string> replace_file(const fs::path& target, std::string_view contents) {
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(os_error());
  auto failed = [&](std::string cause) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(cause));
  };
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(os_error());
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed(os_error());
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(os_error());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string cause = os_error();
    ::unlink(temp.c_str());
    return std::unexpected(cause);
  }
  return {};
}

}  // namespace

std::expected<fs::path, std::string> default_cache_dir() { return platform::locations::section_index_folder(); }

fs::path cache_path(const fs::path& folder, std::int64_t song_id) {
  return folder / (std::to_string(song_id) + ".json");
}

std::expected<void, std::string> write_index(const fs::path& folder, const SongIndex& index) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return replace_file(cache_path(folder, index.id), platform::json::to_pretty_text(index));
}

std::vector<SongIndex> read_all_indexes(const fs::path& folder) {
  std::vector<SongIndex> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    // Only regular files are opened: a FIFO would block the reader for ever.
    std::error_code type_ec;
    if (path.extension() != ".json" || !it->is_regular_file(type_ec)) continue;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) continue;
    auto index = platform::json::from_text<SongIndex>(text);
    if (index && index->schema_version == 1) out.push_back(std::move(*index));
  }
  return out;
}

}  // namespace engine::section_cache
