/*
 * Fills in scopes and page files; a caller that later changes the identifier must derive the
 * scopes again.
 */
#include "desktop/shell/shell.h"

namespace desktop::shell {

ShellConfig default_shell_config() {
  ShellConfig config;
  config.scopes = default_scopes(config.identifier);
  config.page_files = embedded_page_files();
  return config;
}

}  // namespace desktop::shell
