/*
 * Checks where the profiles and stem cache folders lie, first with the XDG variables set, then
 * with only a temp directory to fall back on. Each test sets up its environment before asking for
 * a path.
 */
#include "platform/locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/dirs.h"
#include "tests/support/scoped_env.h"

namespace platform::locations {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

TEST(EngineFolders, ProfilesUnderTheDataDirAndStemsUnderTheCacheDir) {
  ScopedEnv data("XDG_DATA_HOME", "/data");
  ScopedEnv cache("XDG_CACHE_HOME", "/cache");
  EXPECT_EQ(dj_profiles_folder(), fs::path("/data/corvane/profiles"));
  EXPECT_EQ(stem_cache_folder(), fs::path("/cache/corvane/demucs"));
  // Asking for a path must not create the folder.
  EXPECT_FALSE(fs::exists("/data/corvane"));
}

TEST(EngineFolders, WithoutThoseDirsTheyArePrivateFoldersOfTheTempDir) {
  ScopedTempDir tmp;
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  // HOME goes too, or a default under it could be chosen before TMPDIR.
  ScopedEnv home("HOME", nullptr);
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  EXPECT_EQ(dj_profiles_folder(), tmp.path() / "corvane-profiles");
  // The effective user id keeps users who share one temp directory apart.
  EXPECT_EQ(stem_cache_folder(), tmp.path() / ("corvane-demucs-" + std::to_string(::geteuid())));
}

}  // namespace
}  // namespace platform::locations
