// End-to-end tests of the application itself, the program users start: its
// start-up (song library, watch folder), its command table reached from the
// page, and its watch folder feeding the library.  The window cases share
// one WebDriver session on `corvane --automation` with a private HOME and
// data dir.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "desktop/library/library.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "tests/desktop/shell/window/harness.h"
#include "tests/desktop/shell/window/window_suite.h"
#include "tests/support/file_contents.h"
#include "tests/support/songs.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string app_path() {
  const char* app = std::getenv("CORVANE_APP");
  return app != nullptr ? app : "corvane";
}

void write_song(const fs::path& path, double seconds) {
  testsupport::SongSpec spec;
  spec.bpm = 124.0;
  spec.seconds = seconds;
  testsupport::write_float_wav(path, testsupport::make_song(spec));
}

// Start-up stops before any window when the library cannot be opened, so
// this needs no display.
TEST(AppStartUp, ADatabasePathThatNamesAFolderStopsTheProcess) {
  platform::ScopedTempDir dir;
  fs::create_directories(dir.path() / "data" / "com.corvane.app" / "library.db");
  platform::ProcessOptions options;
  options.extra_env = {{"HOME", dir.path().string()},
                       {"XDG_DATA_HOME", (dir.path() / "data").string()},
                       {"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""}};
  auto run = platform::run_process({app_path()}, options);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_NE(run->exit_status, 0);
  EXPECT_TRUE(run->stderr_text.starts_with("Failed to initialize song library")) << run->stderr_text;
  const std::string db = (dir.path() / "data" / "com.corvane.app" / "library.db").string();
  EXPECT_NE(run->stderr_text.find(" (database file: " + db + ")\n"), std::string::npos) << run->stderr_text;
  EXPECT_EQ(run->stderr_text.find("[Corvane] Watch folder: "), std::string::npos)
      << "start-up must stop before the watch folder";
}

// Runs the program with `arg` and its standard output on the full device,
// where every write fails; answers the exit status, or -1 when it could not
// be run.
int status_writing_to_full_device(const std::string& arg, const fs::path& home) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string app = app_path();
  const std::string home_env = "HOME=" + home.string();
  const std::string data_env = "XDG_DATA_HOME=" + (home / "data").string();
  char* argv[] = {const_cast<char*>(app.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  char* envp[] = {const_cast<char*>(home_env.c_str()), const_cast<char*>(data_env.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, app.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Each command line answers before start-up makes anything (no library, no
// watch folder, no window): --help and --version on standard output, a
// mistaken argument with the usage line on standard error and status 2.
TEST(AppStartUp, CommandLinesAnswerWithoutStartingUp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts;
    std::string err;
  };
  const std::string usage = "Usage: corvane [--help | --version]\n";
  const Case cases[] = {
      {{"--version"}, 0, "Corvane 0.4.2\n", ""},
      {{"-V"}, 0, "Corvane 0.4.2\n", ""},
      {{"--help"}, 0, usage + "\n", ""},
      {{"-h"}, 0, usage + "\n", ""},
      {{"--automation", "--version"}, 0, "Corvane 0.4.2\n", ""},
      {{"--bogus"}, 2, "", "corvane: unknown option '--bogus'\n" + usage},
      {{"-x", "--version"}, 2, "", "corvane: unknown option '-x'\n" + usage},
      {{"song.wav"}, 2, "", "corvane: unknown option 'song.wav'\n" + usage},
      {{"--version=2"}, 2, "", "corvane: unknown option '--version=2'\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    platform::ScopedTempDir dir;
    platform::ProcessOptions options;
    options.extra_env = {{"HOME", dir.path().string()},
                         {"XDG_DATA_HOME", (dir.path() / "data").string()},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}};
    std::vector<std::string> argv = {app_path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = platform::run_process(argv, options);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->exit_status, c.status);
    EXPECT_TRUE(run->stdout_text.starts_with(c.out_starts)) << run->stdout_text;
    if (c.out_starts.empty()) {
      EXPECT_EQ(run->stdout_text, "");
    }
    EXPECT_EQ(run->stderr_text, c.err);
    EXPECT_FALSE(fs::exists(dir.path() / "data")) << "nothing is made";
  }
}

// An answer that cannot be written is a failure the caller must see.
TEST(AppStartUp, AnAnswerThatCannotBeWrittenFails) {
  for (const char* arg : {"--version", "--help"}) {
    SCOPED_TRACE(arg);
    platform::ScopedTempDir dir;
    EXPECT_EQ(status_writing_to_full_device(arg, dir.path()), 1);
    EXPECT_FALSE(fs::exists(dir.path() / "data")) << "nothing is made";
  }
}

// Without a display the program gets through the whole start-up and only
// then stops, at the window; what start-up left behind shows its locations.
TEST(AppStartUp, FallBackLocationsAndAWatchFolderThatCannotBeMade) {
  struct Case {
    const char* name;
    std::string data_dir;    // relative to the case's folder; empty: none
    bool watch_is_a_file;    // the watch folder cannot be created
    bool db_in_working_dir;  // else in the application folder
    std::string watch_line;  // relative to the case's folder unless absolute
  };
  const Case cases[] = {
      {"no data dir", "", false, true, "/tmp/corvane-watch"},
      {"data dir not UTF-8", "caf\xe9", false, true, "caf\xe9/com.corvane.app/watch"},
      {"watch folder cannot be made", "data", true, false, "data/com.corvane.app/watch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedTempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directories(work);
    const fs::path app_folder = dir.path() / c.data_dir / "com.corvane.app";
    if (c.watch_is_a_file) {
      fs::create_directories(app_folder);
      std::ofstream(app_folder / "watch") << "not a folder";
    }
    platform::ProcessOptions options;
    options.working_dir = work;
    options.extra_env = {{"HOME", c.data_dir.empty() ? "" : dir.path().string()},
                         {"XDG_DATA_HOME", c.data_dir.empty() ? "" : (dir.path() / c.data_dir).string()},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}};
    // The program is started from another working folder.
    const std::string app = app_path().find('/') == std::string::npos ? app_path() : fs::absolute(app_path()).string();
    auto run = platform::run_process({app}, options);
    ASSERT_TRUE(run.has_value()) << run.error();
    const fs::path watch = c.watch_line.starts_with("/") ? fs::path(c.watch_line) : dir.path() / c.watch_line;
    EXPECT_TRUE(run->stderr_text.starts_with("[Corvane] Watch folder: " + watch.string() + "\n")) << run->stderr_text;
    EXPECT_NE(run->stderr_text.find("error while running Corvane"), std::string::npos) << run->stderr_text;
    EXPECT_NE(run->exit_status, 0);
    EXPECT_EQ(fs::is_regular_file(work / "library.db"), c.db_in_working_dir);
    EXPECT_EQ(fs::is_regular_file(app_folder / "library.db"), !c.db_in_working_dir);
  }
}

class AppWindowTest : public WindowSuite {
 protected:
  static void SetUpTestSuite() { start_harness("CORVANE_APP", "../../corvane", "app"); }

  fs::path app_folder() { return h().data / "com.corvane.app"; }
  Json invoke(const std::string& name, const Json& args) {
    return h().page("return await corvane.invoke(args[0], args[1]);", Json::array({name, args}));
  }
};

TEST_F(AppWindowTest, StartUpMakesTheDatabaseAndTheWatchFolder) {
  EXPECT_TRUE(fs::is_regular_file(app_folder() / "library.db"));
  EXPECT_TRUE(fs::is_directory(app_folder() / "watch"));
  EXPECT_NE(testsupport::file_contents(h().driver_log)
                .find("[Corvane] Watch folder: " + (app_folder() / "watch").string() + "\n"),
            std::string::npos);
}

TEST_F(AppWindowTest, CommandsAnswerJsonOrTheBareErrorText) {
  EXPECT_EQ(invoke("app_data_dir", Json::object()), (Json{{"ok", (h().data / "corvane").string()}}));
  EXPECT_EQ(invoke("nope", Json::object()), (Json{{"error", "Command nope not found"}, {"type", "string"}}));
  const Json empty = invoke("get_sections", {{"slot", "b"}});
  ASSERT_TRUE(empty.contains("error")) << empty.dump();
  EXPECT_NE(empty["error"].get<std::string>().find("not analyzed"), std::string::npos) << empty.dump();
  const Json bad = invoke("analyze_song", {{"slot", "a"}});
  ASSERT_TRUE(bad.contains("error")) << bad.dump();
  EXPECT_NE(bad["error"].get<std::string>().find("path"), std::string::npos) << bad.dump();
}

TEST_F(AppWindowTest, ASongAnalysedFromThePageFillsItsSlot) {
  const fs::path song = h().downloads / "page song.wav";
  write_song(song, 12.0);
  const Json info = invoke("analyze_song", {{"path", song.string()}, {"slot", "a"}});
  ASSERT_TRUE(info.contains("ok")) << info.dump();
  EXPECT_NEAR(info["ok"]["bpm"].get<double>(), 124.0, 0.05);
  EXPECT_EQ(info["ok"]["camelot"], "8B");
  EXPECT_NEAR(info["ok"]["duration_secs"].get<double>(), 12.0, 1e-6);
  const Json sections = invoke("get_sections", {{"slot", "a"}});
  ASSERT_TRUE(sections.contains("ok")) << sections.dump();
  EXPECT_TRUE(sections["ok"].is_array());
}

TEST_F(AppWindowTest, AFileCopiedIntoTheWatchFolderJoinsTheLibrary) {
  const fs::path staged = h().home / "private" / "Dropped Track.wav";
  write_song(staged, 6.0);
  fs::copy_file(staged, app_folder() / "watch" / "Dropped Track.wav");
  auto library = desktop::SongLibrary::open((app_folder() / "library.db").string());
  ASSERT_TRUE(library.has_value()) << library.error();
  // The folder is looked at every 3 s and a new file must hold still for
  // one pass, so the song arrives within about 6 s.
  std::vector<desktop::LibrarySong> songs;
  const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
  while (songs.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(250ms);
    auto listed = library->list_songs();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    songs = *listed;
  }
  ASSERT_EQ(songs.size(), 1u) << testsupport::file_contents(h().driver_log);
  EXPECT_EQ(songs[0].title, "Dropped Track");
  EXPECT_EQ(songs[0].source, "watch_folder");
  EXPECT_NE(testsupport::file_contents(h().driver_log).find("[Corvane] Watch folder: added Dropped Track to library\n"),
            std::string::npos);
}

TEST_F(AppWindowTest, PageFileAccessStaysInsideItsScope) {
  const fs::path inside = h().downloads / "set list.txt";
  EXPECT_EQ(h().page("await corvane.writeTextFile(args[0], 'one\\ntwo\\n'); return 1;", Json::array({inside.string()})),
            (Json{{"ok", 1}}));
  EXPECT_EQ(testsupport::file_contents(inside), "one\ntwo\n");
  const std::string escape = (h().downloads / ".." / "private" / "x.txt").string();
  EXPECT_EQ(h().page("return await corvane.writeTextFile(args[0], 'x');", Json::array({escape})),
            (Json{{"error", "forbidden path: " + escape}, {"type", "string"}}));
  EXPECT_FALSE(fs::exists(h().home / "private" / "x.txt"));
}

// The page's own writes keep off the song library's files and songs, as the
// commands' outputs do: the database and its write-ahead log (a folder of
// that name too), and a song of the library in the downloads.
TEST_F(AppWindowTest, ThePagesWritesKeepOffTheLibrary) {
  const fs::path song = h().downloads / "library song.wav";
  write_song(song, 6.0);
  const Json imported = invoke("quick_import", {{"path", song.string()}});
  ASSERT_TRUE(imported.contains("ok")) << imported.dump();
  const std::string kept = testsupport::file_contents(song);
  const std::string db = (app_folder() / "library.db").string();
  const auto refused = [](const std::string& path, const std::string& what) {
    return Json{{"error", "path is " + what + ", not overwritten: " + path}, {"type", "string"}};
  };
  EXPECT_EQ(h().page("return await corvane.writeTextFile(args[0], 'page wrote this');", Json::array({db})),
            refused(db, "the song library"));
  EXPECT_EQ(
      h().page("return await corvane.writeBytes(args[0], new Uint8Array([1, 2, 3]));", Json::array({song.string()})),
      refused(song.string(), "a song of the library"));
  EXPECT_EQ(h().page("return await corvane.mkdir(args[0], {recursive: true});", Json::array({db + "-wal"})),
            refused(db + "-wal", "the song library"));
  EXPECT_EQ(
      h().page("return await corvane.mkdir(args[0], {recursive: true});", Json::array({db + "-wal/x"})),
      (Json{{"error", "path is in the way of the song library, not written: " + db + "-wal/x"}, {"type", "string"}}));
  EXPECT_TRUE(testsupport::file_contents(song) == kept) << "the song was changed";
  EXPECT_FALSE(fs::is_directory(db + "-wal"));
  const Json songs = invoke("library_list", Json::object());
  ASSERT_TRUE(songs.contains("ok")) << songs.dump();
  EXPECT_FALSE(songs["ok"].empty());
}

TEST_F(AppWindowTest, AScreenshotOfTheApplicationWindow) {
  ASSERT_EQ(h().page("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;"),
            (Json{{"ok", 1}}));
  auto png = h().screenshot();
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::ofstream(h().artifacts / "app-window.png", std::ios::binary) << *png;
}

}  // namespace
}  // namespace shell_test
