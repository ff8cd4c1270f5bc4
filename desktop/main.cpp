// Corvane's entry point.  For now it only opens the window on the embedded
// page; the start-up order (song library, watch folder, command table) is
// added with the command table.
#include <cstring>
#include <iostream>

#include "desktop/shell/shell.h"

int main(int argc, char** argv) {
  desktop::shell::ShellConfig config = desktop::shell::default_shell_config();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) config.automation = true;
  }
  // No command is known yet: the shell answers each "Command <name> not found".
  auto status = desktop::shell::run_shell(config, [](desktop::shell::CommandCall) { return false; });
  if (!status) {
    std::cerr << "error while running Corvane: " << status.error() << "\n";
    return 1;
  }
  return *status;
}
