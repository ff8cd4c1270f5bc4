// Start-up to a usable window: the real program `corvane`, launched as a
// user launches it (no driver), against a bare WebKit web view of our own
// on a trivial page (bare_web_view.cpp), once with WebKit's defaults and
// once compositing without GL, as the program does where GL is drawn by
// the CPU.  The program is timed twice over: "corvane" as every start after
// the first shows it (its first-start cards were dismissed once, under
// WebDriver, before the launches) and "first" with the cards of a first
// start over the page (never dismissed), which cover the tabs until the
// user closes them.  All run on one private X server with private HOME and
// XDG folders.  Each launch is timed from just before the process starts to
// the moment its page shows three tabs and has drawn a frame since
// (tabs_shown_probe.cpp, loaded into the program as a GTK module).  The
// programs take turns, so a change in the machine's load falls on all of
// them; one launch of each comes first, untimed, to warm the disk cache.
// Prints every launch with its milestones, the medians of each milestone,
// the median and best start, and the ratios of the program's medians to the
// bare views'.
//
//   window_start_bench [launches]   five timed launches of each by default
//   CORVANE_APP_BEFORE=<program>    also times that build ("before"), as a
//                                   change's baseline
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/shell/window/child_process.h"
#include "tests/desktop/shell/window/harness.h"
#include "tests/desktop/shell/window/webdriver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell_test::ChildProcess;

// The milestones the probe reports, in the order they usually come.
const char* const kMilestones[] = {"view-made",          "view-mapped", "load-started",           "load-committed",
                                   "dom-content-loaded", "tabs-added",  "first-contentful-paint", "tabs-shown"};
constexpr const char* kUsable = "tabs-shown";
constexpr auto kLaunchTimeout = 60s;
// Web processes of a program that was ended leave shortly after it.
constexpr auto kSettle = 1500ms;

double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  fs::path home;  // its own HOME and XDG folders, kept from launch to launch
  // The program's first-start cards are dismissed before its launches, as
  // a user does once, so the launches show the screen of every later start.
  bool dismissed = false;
  std::map<std::string, std::vector<double>> marks_ms;  // every timed launch's milestones
};

// Milestone name -> milliseconds after the launch.
using Marks = std::map<std::string, double>;

using Env = std::map<std::string, std::string>;

Env program_env(const Program& program, const std::string& display) {
  return {
      {"DISPLAY", display},
      {"GDK_BACKEND", "x11"},
      {"HOME", program.home.string()},
      {"XDG_DATA_HOME", (program.home / "data").string()},
      {"XDG_CACHE_HOME", (program.home / "cache").string()},
      {"XDG_CONFIG_HOME", (program.home / "config").string()},
      {"TMPDIR", (program.home / "tmp").string()},
  };
}

// Clicks the first-start cards away as a user would (the announcement's
// "Dismiss", then the welcome card's "I’ll look around first"), with the
// program run once under WebDriver on its own folders; the page keeps that
// in its storage.  Answers the problem, if any.
std::expected<void, std::string> dismiss_first_start_cards(const Program& program, const std::string& display,
                                                           const fs::path& log) {
  const int port = shell_test::free_local_port();
  auto server = ChildProcess::start({"WebKitWebDriver", "--port=" + std::to_string(port), "--host=127.0.0.1"},
                                    program_env(program, display), std::nullopt, log.string());
  if (!server) return std::unexpected(server.error());
  shell_test::WebDriver driver(port);
  if (!driver.wait_until_ready(15s)) return std::unexpected("WebKitWebDriver did not get ready");
  if (auto session = driver.new_session(program.argv.front()); !session) return std::unexpected(session.error());
  auto shown = driver.navigate(shell_test::kPageUrl);
  std::expected<shell_test::Json, std::string> stored;
  if (shown) {
    stored = driver.execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      const until = async (found) => {
        for (let i = 0; i < 200 && !found(); i += 1) await new Promise((r) => setTimeout(r, 50));
        return found();
      };
      const button = (overlay, text) => [...document.querySelectorAll(`[data-overlay=${overlay}] button`)]
        .find((b) => b.textContent.trim() === text);
      (async () => {
        for (const [overlay, text] of [['announcement', 'Dismiss'], ['welcome', 'I’ll look around first']]) {
          if (!(await until(() => button(overlay, text)))) throw `no ${overlay} card`;
          button(overlay, text).click();
        }
        if (!(await until(() => !document.querySelector('[data-overlay]')))) throw 'the cards stayed';
        return true;
      })().then(done, (e) => done(String(e)));
    )JS");
  }
  driver.delete_session();
  if (!shown) return std::unexpected("navigate: " + shown.error());
  if (!stored) return std::unexpected(stored.error());
  if (*stored != true) return std::unexpected(stored->dump());
  return {};
}

// Launches the program, waits for its page to be usable and ends it.
// Answers the milestones, or nothing (with a line on stderr) when the page
// did not get there.
std::optional<Marks> launch(const Program& program, const std::string& display, const std::string& probe,
                            const fs::path& log) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Env env = program_env(program, display);
  env["GTK_MODULES"] = probe;
  env["CORVANE_BENCH_PROBE_FD"] = "3";
  const double start = monotonic_ms();
  auto child = ChildProcess::start(program.argv, env, fds[1], log.string());
  ::close(fds[1]);
  if (!child) {
    ::close(fds[0]);
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), child.error().c_str());
    return std::nullopt;
  }
  Marks marks;
  const auto deadline = std::chrono::steady_clock::now() + kLaunchTimeout;
  while (!marks.contains(kUsable)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const std::optional<std::string> line = shell_test::read_line(fds[0], left);
    if (!line) break;
    std::istringstream fields(*line);
    std::string name;
    long long ns = 0;
    if (fields >> name >> ns) marks.emplace(name, static_cast<double>(ns) / 1e6 - start);
  }
  ::close(fds[0]);
  if (!marks.contains(kUsable)) {
    std::fprintf(stderr, "%s: the page never showed its tabs (see %s)\n", program.name.c_str(), log.c_str());
    return std::nullopt;
  }
  return marks;
}

void print_launch(const Program& program, const std::string& label, const Marks& marks) {
  std::printf("%-10s %-7s", program.name.c_str(), label.c_str());
  for (const char* name : kMilestones) {
    const auto at = marks.find(name);
    if (at == marks.end()) {
      std::printf("  %s -", name);
    } else {
      std::printf("  %s %5.0f", name, at->second);
    }
  }
  // Then the rest: load-finished and any marks the page made itself.
  for (const auto& [name, at] : marks) {
    if (std::find_if(std::begin(kMilestones), std::end(kMilestones),
                     [&](const char* known) { return name == known; }) == std::end(kMilestones)) {
      std::printf("  %s %5.0f", name.c_str(), at);
    }
  }
  std::printf("  (ms)\n");
  std::fflush(stdout);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // /var/tmp, not /tmp: /tmp is within the page's file scope.
  std::string pattern = "/var/tmp/corvane-window-start-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a private folder under /var/tmp\n");
    return 1;
  }
  const fs::path root = pattern;
  const std::string bare = env_or("CORVANE_BARE_WEB_VIEW", BARE_WEB_VIEW_PATH);
  const std::string app = env_or("CORVANE_APP", CORVANE_APP_PATH);
  std::vector<Program> programs = {
      {"corvane", {app}, root / "corvane", true, {}},
      {"first", {app}, root / "first", false, {}},
      {"bare", {bare}, root / "bare", false, {}},
      {"bare-no-gl", {bare, "--no-gl"}, root / "bare-no-gl", false, {}},
  };
  // Another build of the program, to compare a change with what came before
  // it in the same turns.
  const std::string before = env_or("CORVANE_APP_BEFORE", "");
  if (!before.empty()) programs.insert(programs.begin() + 1, Program{"before", {before}, root / "before", true, {}});
  const std::size_t apps = before.empty() ? 2 : 3;
  for (const Program& program : programs) {
    for (const char* dir : {"data", "cache", "config", "tmp"}) fs::create_directories(program.home / dir);
  }

  int display_fds[2];
  if (::pipe2(display_fds, O_CLOEXEC) != 0) return 1;
  auto x = ChildProcess::start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                               display_fds[1], (root / "xvfb.log").string());
  ::close(display_fds[1]);
  std::optional<std::string> number;
  if (x) number = shell_test::read_line(display_fds[0], 15s);
  ::close(display_fds[0]);
  if (!x || !number || number->empty()) {
    std::fprintf(stderr, "No display server could be started (Xvfb)\n");
    return 1;
  }
  std::optional<ChildProcess> xvfb(std::move(*x));
  const std::string display = ":" + *number;

  for (const Program& program : programs) {
    if (!program.dismissed) continue;
    if (auto dismissed = dismiss_first_start_cards(program, display, root / (program.name + "-driver.log"));
        !dismissed) {
      std::fprintf(stderr, "%s: the first-start cards could not be dismissed: %s\n", program.name.c_str(),
                   dismissed.error().c_str());
      return 1;
    }
  }

  std::printf("load average before: %s\n", load_average().c_str());
  bool failed = false;
  for (int round = 0; round <= launches && !failed; ++round) {
    for (Program& program : programs) {
      const fs::path log = root / (program.name + "-" + std::to_string(round) + ".log");
      const std::optional<Marks> marks = launch(program, display, TABS_SHOWN_PROBE_PATH, log);
      std::this_thread::sleep_for(kSettle);
      if (!marks) {
        failed = true;
        break;
      }
      print_launch(program, round == 0 ? "warm-up" : "#" + std::to_string(round), *marks);
      if (round == 0) continue;
      for (const auto& [name, ms] : *marks) program.marks_ms[name].push_back(ms);
    }
  }
  std::printf("load average after: %s\n", load_average().c_str());
  if (failed) {
    std::fprintf(stderr, "logs kept in %s\n", root.c_str());
    return 1;
  }
  for (const Program& program : programs) {
    Marks medians;
    for (const auto& [name, ms] : program.marks_ms) medians[name] = median(ms);
    print_launch(program, "median", medians);
  }
  for (const Program& program : programs) {
    const std::vector<double>& usable = program.marks_ms.at(kUsable);
    std::printf("%-10s start to usable: median %.0f ms, best %.0f ms over %zu launches\n", program.name.c_str(),
                median(usable), *std::min_element(usable.begin(), usable.end()), usable.size());
  }
  for (std::size_t app = 0; app < apps; ++app) {
    for (std::size_t i = apps; i < programs.size(); ++i) {
      std::printf("ratio of the medians (%s / %s): %.2f\n", programs[app].name.c_str(), programs[i].name.c_str(),
                  median(programs[app].marks_ms.at(kUsable)) / median(programs[i].marks_ms.at(kUsable)));
    }
  }
  xvfb.reset();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
