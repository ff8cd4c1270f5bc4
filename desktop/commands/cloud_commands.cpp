// The commands of the outside services that use no shared state: the cloud
// phrase search, run on the blocking pool, and the assistant registration.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/families.h"
#include "desktop/online/assistant_registration.h"
#include "desktop/online/phrase_search.h"
#include "platform/json_record.h"

// Must stand before the first to_json call on this type, which needs the table. The strings are
// the JSON key names and the member pointers tie them to the struct, so changing a string changes
// the answer the page receives.
template <>
struct platform::json::Fields<desktop::online::PhraseSearchResult> {
  using R = desktop::online::PhraseSearchResult;
  static constexpr std::string_view name = "PhraseSearchResult";
  static constexpr auto fields =
      std::tuple{Field<R, std::int64_t>{"genius_id", &R::genius_id}, Field<R, std::string>{"title", &R::title},
                 Field<R, std::string>{"artist", &R::artist}, Field<R, std::string>{"phrase", &R::phrase},
                 Field<R, std::string>{"section_type", &R::section_type}};
};

template <>
struct platform::json::Fields<desktop::online::McpInstallInfo> {
  using R = desktop::online::McpInstallInfo;
  static constexpr std::string_view name = "McpInstallInfo";
  static constexpr auto fields =
      std::tuple{Field<R, bool>{"installed", &R::installed}, Field<R, bool>{"already_present", &R::already_present},
                 Field<R, std::string>{"config_path", &R::config_path},
                 Field<R, std::string>{"mcp_server_path", &R::mcp_server_path}};
};

namespace desktop::commands {
namespace {

// An absent or null limit becomes the default count. A negative or fractional one never gets here,
// because reading the key as an unsigned integer fails first.
Answer search_phrases(const CommandContext& ctx, std::string phrase, std::optional<std::uint64_t> limit) {
  const std::uint64_t n = limit.value_or(desktop::online::kDefaultPhraseLimit);
  // The closure owns the phrase and the count, so the worker shares nothing with this task.
  auto found = await_blocking(
      ctx, "Thread error: ", [phrase = std::move(phrase), n] { return desktop::online::search_phrases(phrase, n); });
  // Two layers can fail: the outer one means the closure threw and carries the "Thread error: "
  // prefix, the inner one is the search's own error, passed on unchanged.
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(std::move(found->error()));
  // Starting from an explicit array makes a search without hits answer [] and not null.
  Json list = Json::array();
  for (const auto& hit : **found) list.push_back(platform::json::to_json(hit));
  return list;
}

// Unlike the search, this runs directly on the calling task and holds it until the registration is
// done.
Answer mcp_install_to_claude_desktop(const CommandContext&) {
  auto info = desktop::online::install_to_claude_desktop();
  if (!info) return std::unexpected(std::move(info.error()));
  return platform::json::to_json(*info);
}

}  // namespace

// Keys pair with the body's parameters by position and are read in that order, so a bad phrase is
// reported before a bad limit. Neither entry is marked at_once, so both run on a task thread.
void add_cloud_commands(std::vector<Command>& table) {
  table.push_back(command("search_phrases", search_phrases, Key<std::string>{"phrase"},
                          Key<std::optional<std::uint64_t>>{"limit"}));
  table.push_back(command("mcp_install_to_claude_desktop", mcp_install_to_claude_desktop));
}

}  // namespace desktop::commands
