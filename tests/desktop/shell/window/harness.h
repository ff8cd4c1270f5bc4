// What the window tests share: private folders (HOME, data dir, Downloads,
// TMPDIR) outside /tmp, a private X server, the WebKit WebDriver server and
// one session on a shell program in automation mode, opened on the page.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/desktop/shell/window/child_process.h"
#include "tests/desktop/shell/window/event_limit.h"
#include "tests/desktop/shell/window/webdriver.h"

namespace shell_test {

inline constexpr const char* kPageUrl = "corvane://app/index.html";

// Members end in reverse order: session, driver, X server, folders.
struct Harness {
  std::filesystem::path root;  // outside /tmp, since /tmp is in the page's scope
  std::filesystem::path home, data, downloads;
  std::filesystem::path artifacts;
  std::filesystem::path driver_log;  // the driver's and the program's output
  std::string display;               // ":N"
  std::optional<ChildProcess> xvfb;
  std::optional<ChildProcess> driver_process;
  std::unique_ptr<WebDriver> driver;
  std::string app;          // the program under test
  std::string skip_reason;  // no display server
  std::string failure;      // anything else that kept the harness from starting

  ~Harness();

  // Starts everything for the program named by the environment variable
  // app_variable (else app_default beside this test program); on a problem
  // sets skip_reason or failure and returns.
  void start(const char* app_variable, const std::string& app_default, const std::string& log_name);

  // Ends the program's session and starts it again on the same folders, as
  // a user quitting and reopening it; answers the problem, if any.
  std::expected<void, std::string> restart();

  // Polls a page expression until it is true, for up to timeout.
  bool wait_for(const std::string& expression, std::chrono::milliseconds timeout = kEventLimit);

  // Runs an async function body in the page (args[i] are its arguments);
  // answers {"ok": value} or {"error": rejection, "type": typeof rejection}.
  Json page(const std::string& body, const Json& args = Json::array());

  // The program's window as a PNG, read from the X server: what the user
  // sees, menu bar included.  (The driver's own screenshot waits for the
  // page to paint again, which a still page drawn without GL never does.)
  std::expected<std::string, std::string> screenshot();
};

}  // namespace shell_test
