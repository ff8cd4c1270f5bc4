/*
 * Builds the complete surroundings of a window test and drives the page inside them. start goes
 * through folders, X server, driver server, session and page in that order, since each step needs
 * those before it, and stops at the first problem. A caller must therefore look at skip_reason and
 * failure before using the other methods, which use driver without checking it. wait_for and page
 * run scripts through the driver, while screenshot asks it only for the window's position and
 * takes the picture from the X server.
 */
#include "tests/desktop/shell/window/harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/process.h"
#include "tests/support/file_contents.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

Harness::~Harness() {
  // Destroying the client ends the session with an HTTP request, so the driver process must still
  // be running at this point; that process in turn goes before its display. The folders go last,
  // once the programs using them have been ended.
  driver.reset();
  driver_process.reset();
  xvfb.reset();
  std::error_code ignored;
  // root is still empty when start stopped before making its folder.
  if (!root.empty()) fs::remove_all(root, ignored);
}

void Harness::start(const char* app_variable, const std::string& app_default, const std::string& log_name) {
  // Both default to places beside this program; the build names them in
  // the environment.
  std::error_code ignored;
  // The link names the running binary, so the defaults do not depend on the working directory.
  const fs::path here = fs::read_symlink("/proc/self/exe", ignored).parent_path();
  artifacts = env_or("CORVANE_TEST_ARTIFACTS", (here / "artifacts").string());
  fs::create_directories(artifacts);
  app = env_or(app_variable, (here / app_default).string());
  if (!fs::exists(app)) {
    failure = "no shell program at " + app;
    return;
  }

  // mkdtemp writes the chosen name over the X characters, so it needs a writable string. The
  // folder it makes is open to this user only.
  std::string pattern = "/var/tmp/corvane-window-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure = "cannot make a private folder under /var/tmp";
    return;
  }
  // Links are resolved before the check below, so a /var/tmp that is itself a link to /tmp is
  // noticed.
  root = fs::canonical(pattern);
  if (root.string().starts_with("/tmp/")) {
    failure = "the private folder " + root.string() + " lies in /tmp, which the page may reach";
    return;
  }
  home = root / "home";
  data = home / ".local" / "share";
  downloads = home / "Downloads";
  for (const fs::path& dir : {data, downloads, home / "private", root / "tmp"}) fs::create_directories(dir);

  // The X server picks a free display itself and tells it on fd 3.
  int pipe_fds[2];
  // Close-on-exec keeps these two descriptors out of child programs; the X server receives only
  // its duplicate at 3.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    failure = "pipe2 failed";
    return;
  }
  auto x = ChildProcess::start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                               pipe_fds[1], (artifacts / (log_name + "-xvfb.log")).string());
  ::close(pipe_fds[1]);
  // The parent's write end had to be closed before this read. Otherwise an X server that dies
  // early would give no end of file, and the read would last the full limit.
  std::optional<std::string> number;
  if (x) number = read_line(pipe_fds[0], kEventLimit);
  ::close(pipe_fds[0]);
  if (!x || !number || number->empty()) {
    skip_reason = "No display server could be started (Xvfb): " + (x ? std::string("no display number") : x.error());
    return;
  }
  xvfb.emplace(std::move(*x));
  display = ":" + *number;

  const int port = free_local_port();
  // The driver launches the program, which inherits these values. They keep it off the user's real
  // folders, and GDK_BACKEND makes GTK use the private X display even in a Wayland session.
  const std::map<std::string, std::string> env = {
      {"DISPLAY", display},
      {"GDK_BACKEND", "x11"},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", data.string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"TMPDIR", (root / "tmp").string()},
  };
  driver_log = artifacts / (log_name + "-driver.log");
  auto d = ChildProcess::start({"WebKitWebDriver", "--port=" + std::to_string(port), "--host=127.0.0.1"}, env,
                               std::nullopt, driver_log.string());
  if (!d) {
    failure = d.error();
    return;
  }
  driver_process.emplace(std::move(*d));
  // The server may not be listening yet, so its readiness is awaited before a session is asked
  // for.
  driver = std::make_unique<WebDriver>(port);
  if (!driver->wait_until_ready(kEventLimit)) {
    failure = "WebKitWebDriver did not get ready";
    return;
  }
  if (auto session = driver->new_session(app); !session) {
    failure = "new session: " + session.error();
    return;
  }
  if (auto loaded = driver->navigate(kPageUrl); !loaded) {
    failure = "navigate: " + loaded.error();
    return;
  }
}

// Only the session is replaced; the driver server, the display and the folders stay, so data saved
// by the first run is there for the second. It needs a harness that started without a problem.
std::expected<void, std::string> Harness::restart() {
  driver->delete_session();
  if (auto session = driver->new_session(app); !session) return std::unexpected("new session: " + session.error());
  if (auto loaded = driver->navigate(kPageUrl); !loaded) return std::unexpected("navigate: " + loaded.error());
  return {};
}

bool Harness::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The double negation turns a truthy value, such as a non-empty string, into the boolean
    // compared below. A failed script counts as "not yet", so the expression may name something
    // the page has still to create.
    auto value = driver->execute("return !!(" + expression + ");");
    if (value && *value == true) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

Json Harness::page(const std::string& body, const Json& args) {
  // WebDriver adds its completion callback as the last argument of an async script. The wrapper
  // takes it off, so the body sees only its own args. An undefined result becomes null, because
  // JSON would drop the "ok" key otherwise, and typeof lets a test tell a rejected string from an
  // Error object.
  const std::string script =
      "const done = arguments[arguments.length - 1];\n"
      "const args = Array.prototype.slice.call(arguments, 0, -1);\n"
      "(async () => {\n" +
      body +
      "\n})().then((v) => done({ok: v === undefined ? null : v}),"
      " (e) => done({error: typeof e === 'string' ? e : String(e), type: typeof e}));";
  auto result = driver->execute_async(script, args);
  // A third form of answer, for when the driver gave no result at all, for example because the
  // script ran past its time limit.
  if (!result) return Json{{"driver_error", result.error()}};
  return *result;
}

std::expected<std::string, std::string> Harness::screenshot() {
  auto rect = driver->window_rect();
  if (!rect) return std::unexpected("window rect: " + rect.error());
  // Builds a geometry for import: a window of 800 by 600 at 10, 20 gives "800x600+10+20".
  const auto number = [&](const char* key) { return std::to_string(rect->value(key, 0)); };
  const std::string crop = number("width") + "x" + number("height") + "+" + number("x") + "+" + number("y");
  const fs::path shot = root / "screenshot.png";
  std::error_code ignored;
  // An older picture must not pass for a new one if import writes nothing.
  fs::remove(shot, ignored);
  platform::ProcessOptions options;
  // This test process does not itself run on the private display, so import has to be told about
  // it.
  options.extra_env["DISPLAY"] = display;
  auto grabbed = platform::run_process({"import", "-window", "root", "-crop", crop, "+repage", shot.string()}, options);
  if (!grabbed) return std::unexpected("import: " + grabbed.error());
  if (!grabbed->success()) return std::unexpected("import: " + grabbed->stderr_text);
  std::string png = testsupport::file_contents(shot);
  if (!png.starts_with("\x89PNG\r\n\x1a\n")) return std::unexpected("import wrote no PNG file");
  return png;
}

}  // namespace shell_test
