// The program as a desktop user meets it, read back from a private X server
// with the X tools: the window's size on screens of several sizes and
// scales, its icon from the theme or its own, one program per data folder,
// and a start-up failure shown in a dialog.  The programs run as users start
// them, not under the driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dirs.h"
#include "platform/process.h"
#include "tests/desktop/shell/window/child_process.h"
#include "tests/desktop/shell/window/event_limit.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

std::string program(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : fallback;
}

fs::path artifacts() {
  const char* dir = std::getenv("CORVANE_TEST_ARTIFACTS");
  const fs::path path = dir != nullptr ? fs::path(dir) : fs::current_path() / "artifacts";
  fs::create_directories(path);
  return path;
}

// A private X server of the given screen size ("1280x1024").
struct Screen {
  std::optional<ChildProcess> server;
  std::string display;
  std::string skip;  // why there is none

  explicit Screen(const std::string& size) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      skip = "No display server could be started: pipe2 failed";
      return;
    }
    auto x =
        ChildProcess::start({"Xvfb", "-displayfd", "3", "-screen", "0", size + "x24", "-nolisten", "tcp"}, {}, fds[1]);
    ::close(fds[1]);
    std::optional<std::string> number;
    if (x) number = read_line(fds[0], kEventLimit);
    ::close(fds[0]);
    if (!x || !number || number->empty()) {
      skip = "No display server could be started (Xvfb)";
      return;
    }
    server.emplace(std::move(*x));
    display = ":" + *number;
  }

  // Runs an X tool on this screen.
  platform::ProcessResult tool(const std::vector<std::string>& argv) const {
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", display}};
    auto run = platform::run_process(argv, options);
    if (run) return *run;
    platform::ProcessResult failed;
    failed.exit_status = 127;
    failed.stderr_text = run.error();
    return failed;
  }

  // The shown top-level windows titled `title`, waiting up to `timeout` for
  // at least `count` of them.
  std::vector<std::string> windows(const std::string& title, std::size_t count = 1,
                                   std::chrono::milliseconds timeout = kEventLimit) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> ids;
    do {
      ids.clear();
      std::istringstream lines(tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).stdout_text);
      for (std::string id; std::getline(lines, id);) ids.push_back(id);
      if (ids.size() >= count) return ids;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return ids;
  }

  // A window's value of an xwininfo field ("Width").
  int window_info(const std::string& id, const std::string& field) const {
    const std::string info = tool({"xwininfo", "-id", id}).stdout_text;
    const std::string key = "  " + field + ": ";
    const auto at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
  }

  void screenshot(const std::string& name) const {
    tool({"import", "-window", "root", (artifacts() / (name + ".png")).string()});
  }
};

// Private HOME, data and cache dirs, and the icon theme's dirs limited to
// the system's, so an installed Corvane's icon is not seen.
Env private_env(const fs::path& home, const Screen& screen) {
  return {{"DISPLAY", screen.display},
          {"GDK_BACKEND", "x11"},
          {"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_DIRS", "/usr/share"}};
}

std::string shell_app() { return program("CORVANE_SHELL_TEST_APP", "corvane-shell-test-app"); }
std::string corvane() { return program("CORVANE_APP", "corvane"); }

// The window's default size is at most the monitor's work area in logical
// pixels (device pixels over GDK_SCALE), and 1200 x 800 where that fits.
TEST(DesktopWindow, TheWindowOpensWithinTheScreen) {
  struct Case {
    std::string screen;
    int scale;
    int width, height;    // device pixels
    std::string minimum;  // as xprop tells the minimum size hint
  };
  const Case cases[] = {
      {"1920x1080", 1, 1200, 800, "900 by 600"},
      {"1000x700", 1, 1000, 700, "900 by 600"},
      {"1600x1000", 2, 1600, 1000, "1600 by 1000"},
      {"2560x1800", 2, 2400, 1600, "1800 by 1200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen + " at scale " + std::to_string(c.scale));
    Screen screen(c.screen);
    if (!screen.skip.empty()) GTEST_SKIP() << screen.skip;
    platform::ScopedTempDir home;
    Env env = private_env(home.path(), screen);
    env["GDK_SCALE"] = std::to_string(c.scale);
    auto app = ChildProcess::start({shell_app()}, env);
    ASSERT_TRUE(app.has_value()) << app.error();
    const auto ids = screen.windows("Corvane");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(screen.window_info(ids[0], "Width"), c.width);
    EXPECT_EQ(screen.window_info(ids[0], "Height"), c.height);
    const std::string hints = screen.tool({"xprop", "-id", ids[0], "WM_NORMAL_HINTS"}).stdout_text;
    EXPECT_NE(hints.find("program specified minimum size: " + c.minimum), std::string::npos) << hints;
    if (c.scale == 2 && c.width == 1600) {
      std::this_thread::sleep_for(2s);  // let the page paint
      screen.screenshot("desktop-hidpi-1600x1000");
    }
  }
}

// One icon of the window's _NET_WM_ICON: its width, height and first pixel
// (ARGB).
struct WmIcon {
  long width = 0, height = 0;
  unsigned long first_pixel = 0;
};

// The icons in the window's _NET_WM_ICON, in order, and the number of
// 32-bit words the property holds.
struct WmIcons {
  std::vector<WmIcon> icons;
  std::size_t words = 0;
};

WmIcons wm_icons(const Screen& screen, const std::string& id) {
  const std::string text = screen.tool({"xprop", "-id", id, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"}).stdout_text;
  WmIcons found;
  const auto eq = text.find(" = ");
  if (eq == std::string::npos) return found;
  std::vector<unsigned long> words;
  std::istringstream values(text.substr(eq + 3));
  for (std::string word; std::getline(values, word, ',');) words.push_back(std::stoul(word));
  found.words = words.size();
  for (std::size_t at = 0; at + 2 < words.size();) {
    const WmIcon icon{static_cast<long>(words[at]), static_cast<long>(words[at + 1]), words[at + 2]};
    found.icons.push_back(icon);
    at += 2 + static_cast<std::size_t>(icon.width * icon.height);
  }
  return found;
}

// The program as run from its build folder shows the theme's icon where
// the theme has one that loads, else its own picture: also where the theme
// lists the icon but cannot deliver it (here a file that does not decode).
// Either way at every size from 16 to 128 px, which X takes in one request.
TEST(DesktopWindow, TheWindowShowsTheProgramsIcon) {
  constexpr unsigned long kOpaqueRed = 0xffff0000;
  enum class Theme { Loads, Broken, Lacks };
  const struct {
    Theme theme;
    const char* name;
  } cases[] = {{Theme::Loads, "icon in the theme"},
               {Theme::Broken, "an icon in the theme that does not load"},
               {Theme::Lacks, "no icon in the theme"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen("1280x1024");
    if (!screen.skip.empty()) GTEST_SKIP() << screen.skip;
    platform::ScopedTempDir home;
    // The user's own icon folder, as `cmake --install --prefix ~/.local` fills it.
    const fs::path apps = home.path() / "data" / "icons" / "hicolor" / "48x48" / "apps";
    fs::create_directories(apps);
    if (c.theme == Theme::Loads) {
      auto made =
          platform::run_process({"convert", "-size", "48x48", "xc:red", (apps / "com.corvane.app.png").string()});
      ASSERT_TRUE(made && made->success()) << (made ? made->stderr_text : made.error());
    } else if (c.theme == Theme::Broken) {
      std::ofstream(apps / "com.corvane.app.png") << "not a picture";
    }
    auto app = ChildProcess::start({corvane()}, private_env(home.path(), screen));
    ASSERT_TRUE(app.has_value()) << app.error();
    const auto ids = screen.windows("Corvane");
    ASSERT_EQ(ids.size(), 1u);
    // Every size from 16 to 128 px, square, and all of them in one X
    // request even without big requests (65 535 words, less GDK's margin).
    const WmIcons shown = wm_icons(screen, ids[0]);
    ASSERT_FALSE(shown.icons.empty()) << "the window has no icon";
    std::vector<long> sizes;
    for (const WmIcon& icon : shown.icons) {
      sizes.push_back(icon.width);
      EXPECT_EQ(icon.height, icon.width);
      if (c.theme == Theme::Loads) {
        EXPECT_EQ(icon.first_pixel, kOpaqueRed) << icon.width;
      } else {
        EXPECT_NE(icon.first_pixel, kOpaqueRed) << icon.width;
      }
    }
    EXPECT_EQ(sizes, (std::vector<long>{16, 24, 32, 48, 64, 128}));
    EXPECT_LE(shown.words, 65535u - 100u);
  }
}

// A second launch on the same data folder brings the first window forward
// and ends with status 0 before start-up makes anything; a program on
// another data folder is a program of its own.
TEST(DesktopProgram, ASecondLaunchBringsTheFirstWindowForward) {
  Screen screen("1280x1024");
  if (!screen.skip.empty()) GTEST_SKIP() << screen.skip;
  platform::ScopedTempDir home;
  const Env env = private_env(home.path(), screen);
  auto first = ChildProcess::start({corvane()}, env, std::nullopt, (artifacts() / "desktop-first.log").string());
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto ids = screen.windows("Corvane");
  ASSERT_EQ(ids.size(), 1u);
  std::this_thread::sleep_for(2s);  // let the page paint
  screen.screenshot("desktop-window");

  // Withdrawn, as a window hidden behind others stands for one out of sight.
  ASSERT_TRUE(screen.tool({"xdotool", "windowunmap", "--sync", ids[0]}).success());
  ASSERT_TRUE(screen.windows("Corvane", 1, 500ms).empty());
  platform::ProcessOptions options;
  options.extra_env = env;
  auto second = platform::run_process({corvane()}, options);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->exit_status, 0);
  EXPECT_EQ(second->stderr_text, "[Corvane] already running: its window was brought forward\n");
  EXPECT_EQ(screen.windows("Corvane"), ids) << "the first window is shown again, and no other";
  EXPECT_TRUE(first->running());

  platform::ScopedTempDir other_home;
  auto other = ChildProcess::start({corvane()}, private_env(other_home.path(), screen));
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_EQ(screen.windows("Corvane", 2).size(), 2u) << "another data folder runs its own program";
}

// Started from a menu, a user has no terminal: the failure that stops
// start-up is also shown in a dialog, and the process ends with status 1
// once it is closed.
TEST(DesktopProgram, ALibraryThatCannotBeOpenedIsShownInADialog) {
  Screen screen("1280x1024");
  if (!screen.skip.empty()) GTEST_SKIP() << screen.skip;
  platform::ScopedTempDir home;
  fs::create_directories(home.path() / "data" / "com.corvane.app" / "library.db");
  platform::ProcessOptions options;
  options.extra_env = private_env(home.path(), screen);
  std::optional<std::expected<platform::ProcessResult, std::string>> run;
  std::thread program([&] { run = platform::run_process({corvane()}, options); });
  const auto ids = screen.windows("Corvane");
  if (!ids.empty()) {
    screen.screenshot("desktop-error-dialog");
    screen.tool({"xdotool", "windowfocus", "--sync", ids[0], "key", "Escape"});
  }
  program.join();
  ASSERT_EQ(ids.size(), 1u) << "no dialog was shown";
  ASSERT_TRUE(run && run->has_value());
  EXPECT_EQ((*run)->exit_status, 1);
  EXPECT_TRUE((*run)->stderr_text.starts_with("Failed to initialize song library")) << (*run)->stderr_text;
  // The dialog shows the same line, which says what is in the way.
  const std::string db = (home.path() / "data" / "com.corvane.app" / "library.db").string();
  EXPECT_NE((*run)->stderr_text.find(db + " is in the way of the song library"), std::string::npos)
      << (*run)->stderr_text;
}

}  // namespace
}  // namespace shell_test
