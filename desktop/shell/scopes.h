// The folders the page may reach, derived from the per-user locations.  On
// this platform "$HOME/Library/Application Support" is the data dir, $APPDATA
// and $APPLOCALDATA are the application folder in it, and $TEMP the temp dir.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace desktop::shell {

struct ShellScopes {
  // Whole-file read and write by the page: $APPDATA, the data dir,
  // $HOME/Downloads, $TEMP, /tmp, and the application's own folders in the
  // data, cache and config dirs.
  std::vector<std::filesystem::path> page_files;
  // Files the page may load by URL: $APPDATA, $APPLOCALDATA, $TEMP, the data
  // dir, $HOME/Downloads, $HOME/Music.
  std::vector<std::filesystem::path> local_files;
};

// The scopes for the application folder named `identifier`, read from the
// environment now.  Locations that do not exist in the environment (no
// HOME, no data dir) are left out.  The folders need not exist.
ShellScopes default_scopes(std::string_view identifier);

}  // namespace desktop::shell
