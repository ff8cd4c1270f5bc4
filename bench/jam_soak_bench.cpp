// A long session in the real program's window, as a DJ at work has one:
// jam after jam of three songs taken in turn, each preview played for a
// moment; every fifth jam pressed as a CD and played once from the Vault;
// every tenth shaped in the studio (a re-blend over cached stems, the WAV
// and the disc picture exported through the save dialog, answered as a user
// answers it, and every twentieth the disc video too).  It runs under the
// window tests' harness (private folders, a private X server, WebDriver).
//
// After every jam the window's web process is looked for: a new process,
// or a page that no longer answers, is a crash of the web process.  Core
// files are allowed and land in the working folder (the system's core
// pattern permitting); for each one found the web process's backtrace is
// printed through gdb.  Prints each step that failed, the web process's
// memory every ten jams, and at the end the crashes counted.
//
//   jam_soak_bench [jams]    a hundred by default
//   CORVANE_APP=<program>    the program to run (else the build's corvane)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/jam_steps.h"
#include "bench/web_process.h"
#include "engine/analysis/demucs.h"
#include "platform/process.h"
#include "tests/desktop/shell/window/harness.h"
#include "tests/support/songs.h"
#include "tests/support/stem_separator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell_test::Json;

constexpr double kSongSeconds = 90.0;

// One jam of the songs `args` from a fresh Jam tab, its preview played
// for a second; answers the heading of step 3.
constexpr const char* kJam = R"JS(
  button('Make the jam →').click();
  await until(() => document.querySelector('.origin-deck audio[src^="blob:"], .error-panel'), 'the deck');
  if (document.querySelector('.error-panel')) throw document.querySelector('.error-panel pre').textContent;
  document.querySelector('.play-btn').click();
  await new Promise((r) => setTimeout(r, 1000));
  document.querySelector('.play-btn').click();
  return document.querySelector('h1').textContent;
)JS";

// Presses the jam on the deck as a CD, then plays it from the Vault for a
// second; answers the CD's serial.
constexpr const char* kPress = R"JS(
  button('Press this CD').click();
  await until(() => document.querySelector('.deck-serial, .deck-message'), 'the press');
  if (document.querySelector('.deck-message')) throw document.querySelector('.deck-message').textContent;
  const serial = document.querySelector('.deck-serial').textContent;
  button('Back to Vault').click();
  await until(() => document.querySelector(`[data-cd='${serial}']`), 'the CD in the Vault');
  document.querySelector(`[data-cd='${serial}']`).click();
  await until(() => document.querySelector(`[data-cd='${serial}'].playing, [data-vault=player]`), 'the CD playing');
  await new Promise((r) => setTimeout(r, 1000));
  if (document.querySelector('[data-vault=player]')) throw document.querySelector('[data-vault=player]').textContent;
  document.querySelector(`[data-cd='${serial}']`).click();
  return serial;
)JS";

// Opens the studio on the deck and re-blends over the cached stems.
constexpr const char* kReblend = R"JS(
  button('Shape it →').click();
  await until(() => document.querySelector('[data-studio=apply]') && !document.querySelector('[data-studio=apply]').disabled
    && !document.querySelector('[data-studio=setup]'), 'the studio');
  const before = document.querySelector('.studio audio').src;
  document.querySelector('[data-studio=apply]').click();
  await until(() => document.querySelector('.studio audio').src !== before
    || document.querySelector('[data-studio=message]').textContent !== '', 'the re-blend', 120000);
  const message = document.querySelector('[data-studio=message]').textContent;
  if (message !== '') throw message;
  await new Promise((r) => setTimeout(r, 1000));
  document.querySelector('.studio audio').pause();
  return true;
)JS";

// Starts the export of kind args[0] (its dialog then waits for an answer).
constexpr const char* kStartExport = "document.querySelector(`[data-export=${args[0]}]`).click(); return true;";

// Waits for the running export's message.
constexpr const char* kExportDone = R"JS(
  const line = () => document.querySelector('[data-studio=message]').textContent;
  await until(() => !line().startsWith('Exporting') && line() !== '', 'the export', 120000);
  if (document.querySelector('[data-studio=message]').classList.contains('error')) throw line();
  return line();
)JS";

constexpr const char* kCloseStudio = R"JS(
  button('← Back to CD').click();
  await until(() => !document.querySelector('[data-overlay=studio]'), 'the studio closed');
  return true;
)JS";

class Soak {
 public:
  explicit Soak(shell_test::Harness& harness) : h_(harness) {}

  // Runs one step's page script; a failure is printed with the jam's number.
  std::optional<Json> step(int jam, const char* what, const char* body, const Json& args = Json::array()) {
    const Json answer = h_.page(std::string(bench::kPageSteps) + body, args);
    if (answer.contains("ok")) return answer["ok"];
    std::printf("jam %3d: %s failed: %s\n", jam, what, answer.dump().c_str());
    std::fflush(stdout);
    ++failures_;
    return std::nullopt;
  }

  // Answers the save dialog the page opened with `path`, typed into its
  // name field, then Return (twice over a file that exists, and "Replace").
  bool answer_save_dialog(const fs::path& path) {
    platform::ProcessOptions options;
    options.extra_env["DISPLAY"] = h_.display;
    const auto run = [&](std::vector<std::string> argv) {
      argv.insert(argv.begin(), {"timeout", "30", "xdotool"});
      auto done = platform::run_process(argv, options);
      return done && done->success() ? std::optional<std::string>(done->stdout_text) : std::nullopt;
    };
    const auto found = run({"search", "--sync", "--onlyvisible", "--name", "^Save$"});
    if (!found) return false;
    const std::string window = found->substr(0, found->find('\n'));
    const bool replace = fs::exists(path);
    for (const std::vector<std::string>& keys : {std::vector<std::string>{"windowfocus", "--sync", window},
                                                 {"key", "--clearmodifiers", "ctrl+a"},
                                                 {"type", "--delay", "15", path.string()},
                                                 {"key", "--clearmodifiers", "Return"}}) {
      if (!run(keys)) return false;
    }
    if (!replace) return true;
    run({"key", "--delay", "500", "--clearmodifiers", "Return"});
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::this_thread::sleep_for(500ms);
      run({"key", "--clearmodifiers", "alt+r"});
      if (!run({"search", "--onlyvisible", "--name", "^Save$"})) return true;
    }
    return false;
  }

  // Exports `kind` from the open studio into `path` through the dialog.
  void export_through_dialog(int jam, const std::string& kind, const fs::path& path) {
    if (!step(jam, "export start", kStartExport, Json::array({kind}))) return;
    if (!answer_save_dialog(path)) {
      std::printf("jam %3d: the %s save dialog could not be answered\n", jam, kind.c_str());
      ++failures_;
    }
    step(jam, ("export " + kind).c_str(), kExportDone);
  }

  int failures() const { return failures_; }

 private:
  shell_test::Harness& h_;
  int failures_ = 0;
};

// Puts stems of `song` in the separator's cache, as an earlier separation
// would have left them, so a re-blend needs no separator run.
bool cache_stems(const fs::path& home, const fs::path& song) {
  auto key = engine::demucs::cache_key(song);
  if (!key) return false;
  const fs::path stems = home / ".cache" / "corvane" / "demucs" / *key;
  fs::create_directories(stems);
  testsupport::SongSpec spec;
  spec.bpm = 124.0;
  spec.seconds = kSongSeconds;
  spec.gain = 0.125f;
  for (const char* stem : {"vocals", "drums", "bass", "other"}) {
    testsupport::write_float_wav(stems / (std::string(stem) + ".wav"), testsupport::make_song(spec));
  }
  return true;
}

// Prints the backtrace of every core file in the working folder that
// `seen` does not hold yet, and adds it there.
void print_new_backtraces(std::set<fs::path>& seen) {
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("core", 0) != 0 || seen.contains(entry.path())) continue;
    seen.insert(entry.path());
    std::printf("core file %s:\n", entry.path().c_str());
    auto info =
        platform::run_process({"gdb", "-batch", "-ex", "info proc", "-ex", "thread apply all bt 30",
                               "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess", entry.path().string()});
    std::printf("%s\n", info ? info->stdout_text.c_str() : info.error().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int jams = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const rlimit cores{RLIM_INFINITY, RLIM_INFINITY};
  if (setrlimit(RLIMIT_CORE, &cores) != 0) std::fprintf(stderr, "core files stay off\n");

  shell_test::Harness harness;
  if (auto started = bench::start_window(harness, CORVANE_APP_PATH, "jam-soak"); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }

  // A separator that answers "--help"; the stems themselves are cached.
  fs::create_directories(harness.home / ".local" / "bin");
  testsupport::write_stand_in_separator(harness.home / ".local" / "bin");
  std::vector<std::string> ids;
  for (const bench::GeneratedSong& song :
       {bench::GeneratedSong{"Long Night", 124.0, 9}, {"Slow Tide", 126.0, 4}, {"Red Harbour", 122.0, 7}}) {
    auto imported = bench::import_generated_song(harness, song, kSongSeconds);
    if (!imported || !cache_stems(harness.home, imported->path)) {
      std::fprintf(stderr, "cannot make the song %s: %s\n", song.name,
                   imported ? "no stems" : imported.error().c_str());
      return 1;
    }
    ids.push_back(imported->id);
  }

  Soak soak(harness);
  const auto web_processes = [&] { return bench::web_processes(harness.driver_process->pid()); };
  std::vector<pid_t> web = web_processes();
  std::set<fs::path> cores_seen;
  int crashes = 0;
  std::printf("%d jams of three %.0f s songs in turn; web processes:", jams, kSongSeconds);
  for (pid_t pid : web) std::printf(" %d (%.0f MB)", pid, bench::resident_mb(pid));
  std::printf("\n");
  std::fflush(stdout);
  const auto started = std::chrono::steady_clock::now();
  for (int jam = 1; jam <= jams; ++jam) {
    const Json pair = Json::array({ids[(jam - 1) % 3], ids[jam % 3]});
    const bool made = soak.step(jam, "jam", (std::string(bench::kPickSongsAndLuna) + kJam).c_str(), pair).has_value();
    if (made && jam % 10 == 0 && soak.step(jam, "re-blend", kReblend)) {
      soak.export_through_dialog(jam, "wav", harness.downloads / "soak.wav");
      soak.export_through_dialog(jam, "png", harness.downloads / "soak-cd.png");
      if (jam % 20 == 0) soak.export_through_dialog(jam, "mp4", harness.downloads / "soak-cd.webm");
      soak.step(jam, "closing the studio", kCloseStudio);
    }
    if (made && jam % 5 == 0) soak.step(jam, "press and play", kPress);

    const std::vector<pid_t> now = web_processes();
    const bool answers = harness.page("return 1;").contains("ok");
    if (now != web || !answers) {
      ++crashes;
      std::printf("jam %3d: the web process changed (%zu before, %zu now; the page %s)\n", jam, web.size(), now.size(),
                  answers ? "answers" : "does not answer");
      std::fflush(stdout);
      print_new_backtraces(cores_seen);
      if (!answers) {
        if (auto restarted = harness.restart(); !restarted) {
          std::printf("the program could not be restarted: %s\n", restarted.error().c_str());
          break;
        }
      }
      web = web_processes();
    }
    if (jam % 10 == 0) {
      std::printf("jam %3d: %.0f s in;", jam,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      for (pid_t pid : web) std::printf(" web process %d %.0f MB", pid, bench::resident_mb(pid));
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  print_new_backtraces(cores_seen);
  std::printf("%d jams: %d web-process crashes, %d failed steps\n", jams, crashes, soak.failures());
  return crashes == 0 ? 0 : 1;
}
