// Start-up's clearing of what killed runs left: over a data, cache and temp
// dir of the test's own, the killed writers' temporary files and the ended
// runs' export folders go, wherever the program keeps them; a live writer's
// file and run's folder, the user's files, and everything outside the
// program's folders stay.
#include "desktop/app/stale_scratch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/commands/output_folders.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "tests/support/ended_process.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

constexpr const char* kKilled = ".mix.wav.corvane-Killed12";  // a writer's temporary name

void plant(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "left by a killed run";
}

TEST(StaleScratch, KilledRunsLeftoversGoAndNothingElse) {
  const platform::ScopedTempDir root;
  const fs::path data = root.path() / "data", cache = root.path() / "cache", tmp = root.path() / "tmp";
  const fs::path music = root.path() / "Music";
  fs::create_directories(tmp);
  const ScopedEnv data_env("XDG_DATA_HOME", data.string());
  const ScopedEnv cache_env("XDG_CACHE_HOME", cache.string());
  const ScopedEnv tmp_env("TMPDIR", tmp.string());

  const std::vector<fs::path> left_behind = {
      data / "com.corvane.app" / kKilled,
      data / "com.corvane.app" / "temp" / ".preview.wav.corvane-Ab3dE9xZ",
      data / "com.corvane.app" / "imports" / "some artist" / kKilled,
      data / "corvane" / "profiles" / ".mine.json.corvane-00000000",
      data / "corvane" / kKilled,
      cache / "corvane" / "demucs" / "0123abcd" / ".vocals.wav.corvane-Zz9Zz9Zz",
      cache / "corvane" / "analysis" / ".42.json.corvane-Ab3dE9xZ",
      cache / "com.corvane.app" / kKilled,
      tmp / kKilled,
      tmp / "corvane-pads" / kKilled,
      tmp / "corvane-demucs-1000" / "0123abcd" / kKilled,
  };
  for (const auto& path : left_behind) plant(path);
  const std::vector<fs::path> kept = {
      data / "com.corvane.app" / "library.db",
      data / "com.corvane.app" / ".mix.wav.corvane-short",
      data / "other-app" / kKilled,        // not the program's folder
      music / kKilled,                     // a folder the user exported to
      tmp / "someone-else" / kKilled,      // not the program's folder in the temp dir
      cache / "corvane-linked" / kKilled,  // reached only through a link
  };
  for (const auto& path : kept) plant(path);
  fs::create_directory_symlink(cache / "corvane-linked", data / "com.corvane.app" / "watch");
  auto live = platform::AtomicFile::create(data / "com.corvane.app" / "producer_tag.wav");
  ASSERT_TRUE(live.has_value()) << live.error();
  ASSERT_TRUE(live->write("a writer at work"));

  const fs::path ended_export = tmp / ("corvane-export-" + std::to_string(testsupport::ended_process_id()) + "-Ab3dE9");
  plant(ended_export / "corvane-export-1.wav");
  const auto live_export = platform::make_private_temp_dir(platform::run_temp_prefix("corvane-export-"));
  ASSERT_TRUE(live_export.has_value()) << live_export.error();

  desktop::remove_stale_scratch();
  for (const auto& path : left_behind) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(ended_export));
  EXPECT_TRUE(fs::exists(*live_export));
  ASSERT_TRUE(live->commit()) << "the live writer's file stayed";
  std::ifstream written(data / "com.corvane.app" / "producer_tag.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "a writer at work");
}

// A write killed in a folder the user chose leaves its temporary file
// there; the next start removes it, since the writer named the folder
// first (a live writer's file stays, as in the program's own folders).
// The user's own files, and the folders below, where the program did not
// write, stay.
TEST(StaleScratch, KilledWritesInTheFoldersWrittenToLastGo) {
  const platform::ScopedTempDir root;
  const fs::path data = root.path() / "data", tmp = root.path() / "tmp";
  const fs::path sets = root.path() / "Sets", other = root.path() / "Other";
  fs::create_directories(data / "com.corvane.app");
  fs::create_directories(tmp);
  fs::create_directories(sets);
  const ScopedEnv data_env("XDG_DATA_HOME", data.string());
  const ScopedEnv cache_env("XDG_CACHE_HOME", (root.path() / "cache").string());
  const ScopedEnv tmp_env("TMPDIR", tmp.string());

  // A run killed while it writes into sets, as an export is.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    desktop::commands::remember_output_folder(sets);
    auto file = platform::AtomicFile::create(sets / "mix.wav");
    if (file && file->write("half a mix")) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed midway";
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(sets)) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].filename().string().starts_with(".mix.wav.corvane-")) << left[0];

  plant(sets / "mix.wav");                // the user's own files
  plant(sets / ".mix.wav.corvane-mine");  // not the program's pattern
  plant(sets / "old" / kKilled);          // below: never written to
  plant(other / kKilled);                 // a folder never named
  desktop::commands::remember_output_folder(other / "sub");

  desktop::remove_stale_scratch();
  EXPECT_FALSE(fs::exists(left[0]));
  for (const fs::path& kept :
       {sets / "mix.wav", sets / ".mix.wav.corvane-mine", sets / "old" / kKilled, other / kKilled}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
}

}  // namespace
