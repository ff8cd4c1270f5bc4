// A fixed folder name in the shared temp dir is used only when the folder
// there is ours and private.
#include "platform/dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ended_process.h"

namespace {

namespace fs = std::filesystem;

struct Stat {
  bool dir = false;
  bool link = false;
  unsigned mode = 0;
  uid_t owner = 0;
};

Stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {S_ISDIR(st.st_mode), S_ISLNK(st.st_mode), static_cast<unsigned>(st.st_mode & 07777), st.st_uid};
}

class OwnedTempDir : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TMPDIR", tmp_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // The folder handed out for name must be a private folder of ours; a
  // fresh one is named name + "-" and six more characters.
  void expect_private(const fs::path& got, const std::string& name, bool fresh) {
    const Stat s = stat_of(got);
    EXPECT_TRUE(s.dir && !s.link) << got;
    EXPECT_EQ(s.mode, 0700u) << got;
    EXPECT_EQ(s.owner, ::geteuid()) << got;
    EXPECT_EQ(got.parent_path(), tmp_.path());
    if (fresh) {
      EXPECT_EQ(got.filename().string().rfind(name + "-", 0), 0u) << got;
      EXPECT_EQ(got.filename().string().size(), name.size() + 7) << got;
    } else {
      EXPECT_EQ(got, tmp_.path() / name);
    }
  }

  platform::ScopedTempDir tmp_{"corvane-dirs-"};
};

TEST_F(OwnedTempDir, AMissingFolderIsMadePrivateAndThenReused) {
  const auto first = platform::owned_temp_dir("corvane-x");
  ASSERT_TRUE(first.has_value()) << first.error();
  expect_private(*first, "corvane-x", false);
  std::ofstream(*first / "kept") << "1";
  const auto again = platform::owned_temp_dir("corvane-x");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_TRUE(fs::exists(*again / "kept"));
}

TEST_F(OwnedTempDir, AFolderOfOursThatOthersCouldEnterIsTightened) {
  const fs::path p = tmp_.path() / "corvane-x";
  ASSERT_EQ(::mkdir(p.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
  const auto got = platform::owned_temp_dir("corvane-x");
  ASSERT_TRUE(got.has_value()) << got.error();
  expect_private(*got, "corvane-x", false);
}

TEST_F(OwnedTempDir, ANameHeldByALinkOrAFileGivesAFreshFolder) {
  platform::ScopedTempDir target{"corvane-target-"};
  ASSERT_EQ(::chmod(target.path().c_str(), 0755), 0);
  fs::create_directory_symlink(target.path(), tmp_.path() / "corvane-link");
  std::ofstream(tmp_.path() / "corvane-file") << "x";
  for (const std::string name : {"corvane-link", "corvane-file"}) {
    SCOPED_TRACE(name);
    const auto got = platform::owned_temp_dir(name);
    ASSERT_TRUE(got.has_value()) << got.error();
    expect_private(*got, name, true);
  }
  EXPECT_TRUE(fs::is_empty(target.path())) << "nothing may be made behind the link";
  EXPECT_EQ(stat_of(target.path()).mode, 0755u) << "the link's target keeps its mode";
}

TEST_F(OwnedTempDir, AFolderOfAnotherUserGivesAFreshFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path p = tmp_.path() / "corvane-x";
  ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  const auto got = platform::owned_temp_dir("corvane-x");
  ASSERT_TRUE(got.has_value()) << got.error();
  expect_private(*got, "corvane-x", true);
  EXPECT_EQ(stat_of(p).owner, 65534u) << "the other user's folder is left alone";
}

// A folder that one run keeps using: kept while it is still ours and
// private, replaced by a fresh one when it went or someone else took it.
TEST_F(OwnedTempDir, AnEarlierPrivateFolderIsReusedWhileItIsStillOurs) {
  const auto first = platform::reuse_private_temp_dir(std::nullopt, "corvane-r-");
  ASSERT_TRUE(first.has_value()) << first.error();
  expect_private(*first, "corvane-r", true);
  const auto again = platform::reuse_private_temp_dir(*first, "corvane-r-");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *first);

  // Cleared away by the system, then planted as a link by someone else.
  fs::remove(*first);
  platform::ScopedTempDir target{"corvane-target-"};
  fs::create_directory_symlink(target.path(), *first);
  const auto fresh = platform::reuse_private_temp_dir(*first, "corvane-r-");
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  EXPECT_NE(*fresh, *first);
  expect_private(*fresh, "corvane-r", true);

  ::setenv("TMPDIR", (tmp_.path() / "missing").c_str(), 1);
  const auto none = platform::reuse_private_temp_dir(std::nullopt, "corvane-r-");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "cannot create temporary folder: No such file or directory");
}

// Only folders of a run's own names (make_private_temp_dir of
// run_temp_prefix), of ours and of a run that has ended, are taken away,
// however fresh; a live run's stay, however old; everything else in the
// shared temp dir stays.
TEST_F(OwnedTempDir, PrivateFoldersOfEndedRunsAreRemovedAndNothingElse) {
  const fs::path tmp = tmp_.path();
  const std::string ended = "corvane-export-" + std::to_string(testsupport::ended_process_id()) + "-";
  const auto made = platform::make_private_temp_dir(platform::run_temp_prefix("corvane-export-"));
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->filename().string().rfind("corvane-export-" + std::to_string(::getpid()) + "-", 0), 0u);
  const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, made->c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  fs::create_directories(tmp / (ended + "Ab3dE9") / "inner");
  std::ofstream(tmp / (ended + "Ab3dE9") / "inner" / "x.wav") << "left by a killed export";
  fs::create_directory(tmp / (ended + "longer1"));      // not a name mkdtemp gives
  fs::create_directory(tmp / "corvane-export-Ab3dE9");  // no run in its name
  fs::create_directory(tmp / "corvane-export-0-Ab3dE9");
  fs::create_directory(tmp / "corvane-export-99999999999999999999-Ab3dE9");
  fs::create_directory(tmp / "corvane-other-1-Ab3dE9");
  std::ofstream(tmp / (ended + "file01")) << "a file";
  fs::create_directory(tmp / "target");
  fs::create_directory_symlink(tmp / "target", tmp / (ended + "link01"));

  platform::remove_ended_runs_temp_dirs("corvane-export-");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename());
  std::vector<std::string> expected = {"corvane-export-0-Ab3dE9",
                                       "corvane-export-99999999999999999999-Ab3dE9",
                                       "corvane-export-Ab3dE9",
                                       "corvane-other-1-Ab3dE9",
                                       ended + "file01",
                                       ended + "link01",
                                       ended + "longer1",
                                       made->filename().string(),
                                       "target"};
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
