/*
 * Stores song indexes as JSON files in one folder, named by id, so writing an id again targets the
 * same file. Reading walks that folder and returns the indexes it can use, in no particular order.
 * A failed write returns its error, while unreadable entries are passed over silently.
 */
#include "engine/mixing/section_cache.h"

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/locations.h"
#include "platform/regular_file.h"

namespace engine::section_cache {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> default_cache_dir() { return platform::locations::section_index_folder(); }

// Id 42 gives 42.json; read_all_indexes relies on this extension.
fs::path cache_path(const fs::path& folder, std::int64_t song_id) {
  return folder / (std::to_string(song_id) + ".json");
}

std::expected<void, std::string> write_index(const fs::path& folder, const SongIndex& index) {
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return platform::replace_file(cache_path(folder, index.id), platform::json::to_pretty_text(index));
}

std::vector<SongIndex> read_all_indexes(const fs::path& folder) {
  std::vector<SongIndex> out;
  std::error_code ec;
  // A missing folder sets ec at once and gives an empty list; an error while advancing ends the
  // walk but keeps what was already read.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    // Only regular files are read: a FIFO would block the reader for ever.
    const auto text = platform::read_regular_file(path);
    if (!text) continue;
    auto index = platform::json::from_text<SongIndex>(*text);
    if (index && index->schema_version == 1) out.push_back(std::move(*index));
  }
  return out;
}

}  // namespace engine::section_cache
