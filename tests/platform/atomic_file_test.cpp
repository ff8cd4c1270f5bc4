#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using testsupport::file_contents;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  platform::ScopedTempDir dir_;
  fs::path folder_ = dir_.path();
  fs::path target_ = folder_ / "tag.wav";
};

TEST_F(AtomicFileTest, ReplacesTheTargetWholeAndLeavesOnlyIt) {
  std::ofstream(target_) << "an older and longer recording";
  ::chmod(target_.c_str(), 0640);
  auto file = platform::AtomicFile::create(target_);
  ASSERT_TRUE(file.has_value()) << file.error();
  // More than the writer buffers, in pieces, then a header filled in last.
  const std::string body(200 * 1024, 'x');
  ASSERT_TRUE(file->write("HEAD"));
  ASSERT_TRUE(file->write(body.substr(0, 1000)));
  ASSERT_TRUE(file->write(body.substr(1000)));
  ASSERT_TRUE(file->write_at(0, "head", 4));
  EXPECT_FALSE(file->write_at(file->size(), "x", 1)) << "only bytes already written can be overwritten";
  EXPECT_EQ(file_contents(target_), "an older and longer recording") << "nothing shows before the commit";
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(file_contents(target_), "head" + body);
  EXPECT_EQ(mode_of(target_), 0640u) << "the replaced file's permissions stay";
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"tag.wav"});
  auto late = file->write("more");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "file already committed");
}

TEST_F(AtomicFileTest, ANewFileGetsTheUsualModeForNewFiles) {
  const mode_t saved = ::umask(027);
  auto written = platform::replace_file(target_, "new");
  ::umask(saved);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(file_contents(target_), "new");
  EXPECT_EQ(mode_of(target_), 0640u);
}

// A full disk in the middle of the write (here: a file size limit) keeps
// the old file as it was and leaves no temporary file.
TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFileWhole) {
  const std::string old = "the old tag, which must survive";
  std::ofstream(target_) << old;
  for (std::size_t size : {std::size_t{10'000}, std::size_t{300'000}}) {  // failing at commit, or at a write
    auto file = platform::AtomicFile::create(target_);
    ASSERT_TRUE(file.has_value()) << file.error();
    std::expected<void, std::string> outcome;
    {
      testsupport::FileSizeLimit limit(4096);
      outcome = file->write(std::string(size, 'n'));
      if (outcome) outcome = file->commit();
    }
    ASSERT_FALSE(outcome) << size;
    EXPECT_EQ(outcome.error(), "File too large");
    EXPECT_EQ(file_contents(target_), old);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"tag.wav"});
    // The writer stays closed: a later commit cannot put a cut-off file in place.
    auto again = file->commit();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "an earlier write failed: File too large");
    EXPECT_EQ(file_contents(target_), old);
  }
}

TEST_F(AtomicFileTest, AWriterDroppedWithoutCommitChangesNothing) {
  std::ofstream(target_) << "old";
  {
    auto file = platform::AtomicFile::create(target_);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("half of a new"));
    auto moved = std::move(*file);  // the temporary file goes with the writer that holds it
    EXPECT_EQ(names_in(folder_).size(), 2u);
  }
  EXPECT_EQ(file_contents(target_), "old");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"tag.wav"});
}

// What sits at the target is replaced, never followed or opened.
TEST_F(AtomicFileTest, ALinkOrAFifoAtTheTargetIsReplacedAndAFolderRefused) {
  const fs::path elsewhere = folder_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "precious";
  fs::create_symlink(elsewhere, target_);
  ASSERT_TRUE(platform::replace_file(target_, "tag"));
  EXPECT_FALSE(fs::is_symlink(target_));
  EXPECT_EQ(file_contents(target_), "tag");
  EXPECT_EQ(file_contents(elsewhere), "precious");

  const fs::path fifo = folder_ / "pipe.wav";
  testsupport::make_fifo(fifo);
  auto replaced = testsupport::within_seconds(5.0, [&] { return platform::replace_file(fifo, "tag"); });
  ASSERT_TRUE(replaced.has_value()) << "blocked on the FIFO";
  ASSERT_TRUE(*replaced) << replaced->error();
  EXPECT_TRUE(fs::is_regular_file(fifo));

  fs::create_directory(folder_ / "folder.wav");
  auto into_folder = platform::AtomicFile::create(folder_ / "folder.wav");
  ASSERT_FALSE(into_folder.has_value());
  EXPECT_EQ(into_folder.error(), "Is a directory");
  auto no_name = platform::AtomicFile::create(folder_ / "");
  ASSERT_FALSE(no_name.has_value());
  EXPECT_EQ(no_name.error(), "Is a directory");
  auto no_folder = platform::AtomicFile::create(folder_ / "missing" / "tag.wav");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(), "No such file or directory");
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"elsewhere.txt", "folder.wav", "pipe.wav", "tag.wav"}));
}

// Through a folder's descriptor the file lands in that folder, wherever its
// name has gone meanwhile.
TEST_F(AtomicFileTest, AFolderDescriptorKeepsTheWriteInThatFolder) {
  fs::create_directory(folder_ / "checked");
  fs::create_directory(folder_ / "other");
  platform::UniqueFd checked(::open((folder_ / "checked").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(checked);
  auto file = platform::AtomicFile::create_in(checked.get(), "set.json");
  ASSERT_TRUE(file.has_value()) << file.error();
  fs::rename(folder_ / "checked", folder_ / "moved");
  fs::create_directory_symlink(folder_ / "other", folder_ / "checked");
  ASSERT_TRUE(file->write("{}"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(file_contents(folder_ / "moved" / "set.json"), "{}");
  EXPECT_TRUE(fs::is_empty(folder_ / "other"));
  EXPECT_FALSE(platform::AtomicFile::create_in(checked.get(), "a/b").has_value());
  EXPECT_FALSE(platform::AtomicFile::create_in(checked.get(), "..").has_value());
}

// Plants a file of one byte at path, last written age_secs ago.
void plant(const fs::path& path, int age_secs) {
  std::ofstream(path) << "x";
  const timespec times[2] = {{::time(nullptr) - age_secs, 0}, {::time(nullptr) - age_secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The temporary file of a writer at work in folder (the one name of the
// temporary pattern there for target), aged as if it had been written long
// ago.
fs::path live_temporary(const fs::path& folder, const std::string& target) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("." + target + ".corvane-")) {
      const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
      ::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
      return e.path();
    }
  }
  ADD_FAILURE() << "no temporary file for " << target;
  return {};
}

// Temporary files that killed writers left behind go, however fresh, and
// whichever target they were for; a writer at work keeps its file, however
// long ago it last wrote; nothing else in the folder is touched, however
// alike its name.
TEST_F(AtomicFileTest, StaleTemporaryFilesOfDeadWritersAreRemoved) {
  plant(folder_ / ".tag.wav.corvane-Ab3dE9xZ", 2 * 3600);    // this target's
  plant(folder_ / ".pad-C-maj.wav.corvane-00000000", 7200);  // another target's
  plant(folder_ / ".mix.wav.corvane-Fresh123", 1);           // killed a second ago
  plant(folder_ / ".bashrc.original", 2 * 3600);             // the user's own files
  plant(folder_ / ".x.wav.corvane-short", 2 * 3600);
  plant(folder_ / "tag.wav.corvane-Ab3dE9xZ", 2 * 3600);
  fs::create_symlink(folder_ / "elsewhere", folder_ / ".l.wav.corvane-Link1234");
  const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / ".l.wav.corvane-Link1234").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  auto live = platform::AtomicFile::create(folder_ / "live.wav");
  ASSERT_TRUE(live.has_value()) << live.error();
  ASSERT_TRUE(live->write("still writing"));
  const fs::path in_use = live_temporary(folder_, "live.wav");

  ASSERT_TRUE(platform::replace_file(target_, "tag"));
  EXPECT_EQ(names_in(folder_),
            (std::vector<std::string>{".bashrc.original", ".l.wav.corvane-Link1234", in_use.filename().string(),
                                      ".x.wav.corvane-short", "tag.wav", "tag.wav.corvane-Ab3dE9xZ"}));
  ASSERT_TRUE(live->commit());
  EXPECT_EQ(file_contents(folder_ / "live.wav"), "still writing");
}

// The sweep of a whole tree (start-up's): every folder below, however deep
// within its limit, but never through a link, and never a writer's file.
TEST_F(AtomicFileTest, TheTreeSweepReachesEveryFolderBelowButNoLink) {
  const fs::path outside = folder_ / "outside";
  const fs::path tree = folder_ / "tree";
  fs::path deep = tree;
  for (int level = 0; level < platform::kStaleSweepDepth; ++level) deep /= "d" + std::to_string(level);
  fs::create_directories(deep / "below_the_limit");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, tree / "link");
  for (const fs::path& folder : {tree, tree / "d0", deep, deep / "below_the_limit", outside}) {
    plant(folder / ".a.wav.corvane-Killed12", 5);
  }
  auto live = platform::AtomicFile::create(tree / "d0" / "live.wav");
  ASSERT_TRUE(live.has_value()) << live.error();
  const fs::path in_use = live_temporary(tree / "d0", "live.wav");

  platform::remove_stale_temporaries(tree);
  EXPECT_FALSE(fs::exists(tree / ".a.wav.corvane-Killed12"));
  EXPECT_EQ(names_in(tree / "d0"), (std::vector<std::string>{in_use.filename().string(), "d1"}));
  EXPECT_FALSE(fs::exists(deep / ".a.wav.corvane-Killed12"));
  EXPECT_TRUE(fs::exists(deep / "below_the_limit" / ".a.wav.corvane-Killed12"));
  EXPECT_TRUE(fs::exists(outside / ".a.wav.corvane-Killed12"));

  platform::remove_stale_temporaries(outside, 0);
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
