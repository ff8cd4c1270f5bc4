/*
 * Builds the two folder lists from the per-user locations, looked up once per call. The add helper
 * skips a base that is missing, so a process without a home folder gets shorter lists instead of
 * relative paths; the temp dir is not optional and is appended directly.
 */
#include "desktop/shell/scopes.h"

#include <optional>

#include "platform/dirs.h"
#include "platform/locations.h"

namespace desktop::shell {
namespace fs = std::filesystem;
ShellScopes default_scopes(std::string_view identifier) {
  const std::optional<fs::path> data = platform::data_dir();
  const std::optional<fs::path> cache = platform::cache_dir();
  const std::optional<fs::path> config = platform::locations::config_dir();
  const std::optional<fs::path> home = platform::home_dir();
  const fs::path temp = platform::temp_dir();
  const fs::path app(identifier);

  ShellScopes scopes;
  auto add = [](std::vector<fs::path>& list, const std::optional<fs::path>& base, const fs::path& below) {
    // An empty `below` means the base itself; joining an empty path would leave a trailing
    // separator.
    if (base) list.push_back(below.empty() ? *base : *base / below);
  };

  add(scopes.page_files, data, app);
  add(scopes.page_files, data, {});
  add(scopes.page_files, home, "Downloads");
  scopes.page_files.push_back(temp);
  scopes.page_files.push_back("/tmp");
  add(scopes.page_files, cache, app);
  add(scopes.page_files, config, app);

  add(scopes.local_files, data, app);
  scopes.local_files.push_back(temp);
  add(scopes.local_files, data, {});
  add(scopes.local_files, home, "Downloads");
  add(scopes.local_files, home, "Music");
  return scopes;
}

}  // namespace desktop::shell
