// The desktop shell: one native window whose web view shows the embedded
// page, the page's bridge to the command handler, and the main loop.
//
//   desktop::shell::ShellConfig config = desktop::shell::default_shell_config();
//   config.automation = has_flag(argv, "--automation");
//   auto status = desktop::shell::run_shell(config, handler);
#pragma once

#include <expected>
#include <span>
#include <string>

#include "desktop/shell/command_call.h"
#include "desktop/shell/file_access.h"
#include "desktop/shell/page_files.h"
#include "desktop/shell/scopes.h"
#include "platform/locations.h"
#include "platform/version.h"

namespace desktop::shell {

struct ShellConfig {
  std::string product_name = "Corvane";
  std::string version = platform::kVersion;  // "major.minor.micro"
  std::string identifier = platform::locations::kAppFolder;
  std::string window_label = "main";
  std::string title = "Corvane";
  int width = 1200;  // logical pixels
  int height = 800;
  int min_width = 900;
  int min_height = 600;
  // WebKit's automation mode, for WebDriver: the shell opens no window of
  // its own and makes one whenever the driver asks for a browsing context.
  bool automation = false;
  // A listening socket (platform::InstanceLock's, not owned) that a later
  // launch connects to when the window should come forward; -1 for none.
  int request_fd = -1;
  ShellScopes scopes;
  // Asked before each of the page's file writes and folders made; none
  // lets every write in scope go ahead.
  WriteCheck write_check;
  std::span<const PageFile> page_files;
};

// The application's values: the fields' defaults, the scopes of the
// current environment for `identifier`, and the embedded page files.
ShellConfig default_shell_config();

// Opens the window "main" on the start page (or, in automation mode, waits
// for the driver) and runs the main loop on the calling thread, which must
// be the process's main thread, until the application quits; returns the
// loop's exit status.  Every page command reaches `handler` on that thread.
// Error: "cannot open the display" when there is no display to show a
// window on.
std::expected<int, std::string> run_shell(const ShellConfig& config, CommandHandler handler);

}  // namespace desktop::shell
