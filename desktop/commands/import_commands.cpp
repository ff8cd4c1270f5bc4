// The song search and import commands.  Their outside programs run on the
// blocking pool; the commands themselves keep nothing between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/families.h"
#include "desktop/commands/import_records.h"
#include "desktop/online/media_download.h"
#include "desktop/online/song_search.h"

namespace desktop::commands {
namespace {

namespace importer = desktop::online::importer;

constexpr std::uint64_t kDefaultMaxResults = 5;

Answer hits_answer(const std::vector<SearchResultInfo>& hits) {
  Json list = Json::array();
  for (const auto& hit : hits) list.push_back(platform::json::to_json(hit));
  return list;
}

Answer search_songs(const CommandContext& ctx, std::string query, std::optional<std::uint64_t> max_results) {
  const std::uint64_t limit = max_results.value_or(kDefaultMaxResults);
  auto found = await_blocking(ctx, "Thread error: ",
                              [query = std::move(query), limit] { return importer::search_songs(query, limit); });
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(std::move(found->error()));
  return hits_answer(**found);
}

Answer resolve_playlist(const CommandContext& ctx, std::string url) {
  auto listed = await_blocking(ctx, "Thread error: ", [url = std::move(url)] { return importer::resolve_playlist(url); });
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (!*listed) return std::unexpected(std::move(listed->error()));
  return hits_answer(**listed);
}

}  // namespace

void add_import_commands(std::vector<Command>& table) {
  table.push_back(command("search_songs", search_songs, Key<std::string>{"query"},
                          Key<std::optional<std::uint64_t>>{"maxResults"}));
  table.push_back(command("resolve_playlist", resolve_playlist, Key<std::string>{"url"}));
}

}  // namespace desktop::commands
