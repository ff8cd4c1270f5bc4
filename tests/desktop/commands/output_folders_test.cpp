// The list of the folders the writers wrote to last: newest first, each
// once, at most sixteen, absolute; kept only where there is an application
// folder; updates of many threads at once all land.  The writers put their
// target's folder there before writing.
#include "desktop/commands/output_folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "engine/mixing/crossfade.h"
#include "platform/dirs.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using desktop::commands::kRememberedOutputFolders;
using desktop::commands::remember_output_folder;
using desktop::commands::remembered_output_folders;
using testsupport::ScopedEnv;

class OutputFolders : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_.path() / "data" / "com.corvane.app"); }

  platform::ScopedTempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
};

TEST_F(OutputFolders, NewestFirstEachOnceAtMostSixteen) {
  const fs::path music = dir_.path() / "Music";
  for (int i = 0; i < 20; ++i) remember_output_folder(music / std::to_string(i));
  remember_output_folder(music / "17");       // already listed: moves to the front
  remember_output_folder(music / "19" / "");  // the same folder, spelt with a trailing separator
  remember_output_folder(music / "19" / ".." / "3");
  std::vector<fs::path> expected = {music / "3", music / "19", music / "17", music / "18"};
  for (int i = 16; i >= 5; --i) expected.push_back(music / std::to_string(i));
  ASSERT_EQ(expected.size(), kRememberedOutputFolders);
  EXPECT_EQ(remembered_output_folders(), expected);

  // A relative folder is listed as the absolute one it names; an empty one
  // is the working folder.
  remember_output_folder("relative");
  EXPECT_EQ(remembered_output_folders().front(), fs::current_path() / "relative");
  remember_output_folder("");
  EXPECT_EQ(remembered_output_folders().front(), fs::current_path());
}

TEST_F(OutputFolders, NothingIsKeptWithoutAnApplicationFolder) {
  fs::remove(dir_.path() / "data" / "com.corvane.app");
  remember_output_folder(dir_.path() / "Music");
  EXPECT_TRUE(remembered_output_folders().empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "com.corvane.app"));
  const ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  const ScopedEnv no_home("HOME", nullptr);
  remember_output_folder(dir_.path() / "Music");
  EXPECT_TRUE(remembered_output_folders().empty());
}

TEST_F(OutputFolders, UpdatesAtOnceAllLand) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 12; ++i) {
    writers.emplace_back([this, i] { remember_output_folder(dir_.path() / ("set-" + std::to_string(i))); });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(remembered_output_folders().size(), 12u);
}

// Another holds the lock of the application folder meanwhile: a folder
// already first must not wait for it, a new one waits and then lands.
TEST_F(OutputFolders, AFolderAlreadyFirstIsSeenWithoutWaitingForTheLock) {
  const fs::path music = dir_.path() / "Music";
  remember_output_folder(music);
  platform::UniqueFd app(
      ::open((dir_.path() / "data" / "com.corvane.app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(app);
  ASSERT_EQ(platform::lock_exclusive(app.get()), 0);
  auto again = std::async(std::launch::async, [&] { remember_output_folder(music); });
  auto other = std::async(std::launch::async, [&] { remember_output_folder(dir_.path() / "Sets"); });
  EXPECT_EQ(again.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "waited for the lock";
  app.close();
  again.get();
  other.get();
  EXPECT_EQ(remembered_output_folders(), (std::vector<fs::path>{dir_.path() / "Sets", music}));
}

// The writers name their target's folder before they write, so also when
// the write then fails.
TEST_F(OutputFolders, TheWritersNameTheirTargetsFolder) {
  desktop::commands::CommandHost host{std::nullopt};
  engine::crossfade::CrossfadeResult mix;
  mix.left.assign(800, 0.25f);
  mix.right.assign(800, -0.25f);
  mix.sample_rate = 8000;
  desktop::commands::store_crossfade(host.state(), std::move(mix));
  const fs::path sets = dir_.path() / "Sets";
  fs::create_directories(sets);
  using desktop::commands::Json;
  ASSERT_TRUE(commandtest::call(host, "export_audio", Json{{"path", (sets / "mix.wav").string()}}.dump()));
  ASSERT_TRUE(
      commandtest::call(host, "session_new", Json{{"path", (dir_.path() / "s.json").string()}, {"title", "t"}}.dump()));
  EXPECT_FALSE(
      commandtest::call(host, "export_audio", Json{{"path", (dir_.path() / "missing" / "x.wav").string()}}.dump()));
  EXPECT_EQ(remembered_output_folders(), (std::vector<fs::path>{dir_.path() / "missing", dir_.path(), sets}));
}

}  // namespace
