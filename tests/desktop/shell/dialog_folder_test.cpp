/*
 * Checks which folder the file dialogs start in by pointing HOME and XDG_CONFIG_HOME at a
 * temporary tree and writing a user-dirs.dirs there. The music folder wins if it is configured and
 * exists, then the home folder, and without either there is no answer.
 */
#include "desktop/shell/dialog_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dirs.h"
#include "platform/process.h"
#include "tests/support/scoped_env.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;

class DialogFolder : public ::testing::Test {
 protected:
  // A home whose user-dirs.dirs names `music` (relative to $HOME) as the
  // music folder; `make` creates that folder.
  void set_music(const std::string& music, bool make) {
    fs::create_directories(config_);
    std::ofstream(config_ / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/" << music << "\"\n";
    if (make) fs::create_directories(home_ / music);
  }
  // Probes by running the tool with its output discarded; only the test that expects the music
  // folder depends on it.
  static bool has_xdg_user_dir() {
    platform::ProcessOptions quiet;
    quiet.stdout_mode = quiet.stderr_mode = platform::Output::Discard;
    return platform::run_process({"xdg-user-dir", "MUSIC"}, quiet).has_value();
  }

  // Declaration order matters: each path is built from the member above it, and the variables are
  // set from the finished paths.
  platform::ScopedTempDir tmp_;
  fs::path home_ = tmp_.path() / "home";
  fs::path config_ = home_ / ".config";
  testsupport::ScopedEnv home_env_{"HOME", home_.string()};
  testsupport::ScopedEnv config_env_{"XDG_CONFIG_HOME", config_.string()};

  void SetUp() override { fs::create_directories(home_); }
};

TEST_F(DialogFolder, IsTheMusicFolderTheUserSet) {
  if (!has_xdg_user_dir()) GTEST_SKIP() << "xdg-user-dir is not installed";
  set_music("Tunes", true);
  EXPECT_EQ(dialog_start_folder(), (home_ / "Tunes").string());
}

// Without a music folder of their own, the dialogs start at home.
TEST_F(DialogFolder, IsHomeWhenTheMusicFolderIsUnsetOrGone) {
  // No user-dirs.dirs has been written yet at this point.
  EXPECT_EQ(dialog_start_folder(), home_.string());
  // Now the music folder is configured but was not created.
  set_music("Gone", false);
  EXPECT_EQ(dialog_start_folder(), home_.string());
}

TEST_F(DialogFolder, IsNoneWithoutAHomeFolder) {
  // Overrides the fixture's HOME with a path that is not created.
  testsupport::ScopedEnv no_home("HOME", (tmp_.path() / "missing").string());
  EXPECT_EQ(dialog_start_folder(), std::nullopt);
}

}  // namespace
}  // namespace desktop::shell
