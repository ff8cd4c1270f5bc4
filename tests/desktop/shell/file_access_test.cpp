#include "desktop/shell/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/shell/file_scope.h"
#include "platform/dirs.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The functions take the canonical paths the file scope hands out.
class CanonicalTempDir {
 public:
  const fs::path& path() const { return path_; }

 private:
  platform::ScopedTempDir dir_;
  fs::path path_ = fs::canonical(dir_.path());
};

TEST(WholeFile, WriteThenReadGivesTheBytesBackAndLeavesNoTemporaryFile) {
  CanonicalTempDir dir;
  const fs::path file = dir.path() / "crate.json";
  const std::string bytes("{\"a\":1}\0\xff\n", 10);
  ASSERT_TRUE(write_whole_file(file, bytes).has_value());
  auto read = read_whole_file(file);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WholeFile, ReplacingAFileKeepsItsPermissions) {
  CanonicalTempDir dir;
  const fs::path file = dir.path() / "set.txt";
  std::ofstream(file) << "old contents that are longer";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_whole_file(file, "new").has_value());
  EXPECT_EQ(slurp(file), "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WholeFile, AWriteThatCannotHappenLeavesTheTargetAlone) {
  CanonicalTempDir dir;
  fs::create_directory(dir.path() / "folder");
  auto into_folder = write_whole_file(dir.path() / "folder", "x");
  ASSERT_FALSE(into_folder.has_value());
  EXPECT_EQ(into_folder.error(), "failed to write " + (dir.path() / "folder").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));

  auto missing_parent = write_whole_file(dir.path() / "nope" / "file.txt", "x");
  ASSERT_FALSE(missing_parent.has_value());
  EXPECT_TRUE(missing_parent.error().starts_with("failed to write " + (dir.path() / "nope" / "file.txt").string()));
}

// A link planted after the scope check must not carry the write elsewhere.
TEST(WholeFile, WritingOverALinkReplacesTheLinkNotItsTarget) {
  CanonicalTempDir dir;
  const fs::path target = dir.path() / "target.txt";
  std::ofstream(target) << "precious";
  fs::create_symlink(target, dir.path() / "link.txt");
  fs::create_symlink(dir.path() / "absent.txt", dir.path() / "dangling.txt");

  ASSERT_TRUE(write_whole_file(dir.path() / "link.txt", "page").has_value());
  ASSERT_TRUE(write_whole_file(dir.path() / "dangling.txt", "page").has_value());
  EXPECT_EQ(slurp(target), "precious");
  EXPECT_FALSE(fs::exists(dir.path() / "absent.txt"));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(slurp(dir.path() / "link.txt"), "page");
}

TEST(WholeFile, ReadRefusesFoldersPipesAndLinks) {
  CanonicalTempDir dir;
  std::ofstream(dir.path() / "real.txt") << "x";
  fs::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);

  auto folder = read_whole_file(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "failed to read " + dir.path().string() + ": not a regular file");
  auto pipe = read_whole_file(dir.path() / "pipe");  // must not block
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error(), "failed to read " + (dir.path() / "pipe").string() + ": not a regular file");
  EXPECT_FALSE(read_whole_file(dir.path() / "link.txt").has_value());
  fs::create_directory_symlink(dir.path(), dir.path() / "folder-link");
  auto through_link = read_whole_file(dir.path() / "folder-link" / "real.txt");
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error(),
            "failed to read " + (dir.path() / "folder-link" / "real.txt").string() + ": Too many levels of symbolic links");
  EXPECT_FALSE(write_whole_file(dir.path() / "folder-link" / "new.txt", "x").has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "new.txt"));
  auto missing = read_whole_file(dir.path() / "missing.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "failed to read " + (dir.path() / "missing.txt").string() + ": No such file or directory");
}

// Another local user who can write in a shared scope (the temp folder) swaps
// a folder for a link to somewhere else, over and over, while the page reads
// and writes below it.  Each request is checked by the file scope and then
// served as the page bridge serves it; whatever the timing, nothing outside
// the scope may be read or written.
struct Tally {
  int reads = 0;
  int writes = 0;
  int refused = 0;
  int leaked = 0;
};

// <base>/scope/sub is a real folder and <base>/scope/swap a link to
// <base>/outside; a thread exchanges the two names as fast as it can.
TEST(ScopeRace, AFolderSwappedForALinkNeverLetsAReadOrWriteOut) {
  CanonicalTempDir dir;
  const fs::path& base = dir.path();
  const fs::path scope_root = base / "scope";
  const fs::path outside = base / "outside";
  fs::create_directories(scope_root / "sub");
  fs::create_directories(outside);
  std::ofstream(scope_root / "sub" / "note.txt") << "inside";
  std::ofstream(outside / "note.txt") << "secret";
  fs::create_directory_symlink(outside, scope_root / "swap");
  FileScope scope({scope_root});

  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, (scope_root / "sub").c_str(), AT_FDCWD, (scope_root / "swap").c_str(),
                              RENAME_EXCHANGE);
  });

  Tally tally;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < deadline; ++round) {
    const bool write = round % 2 == 1;
    const std::string asked = (scope_root / "sub" / (write ? "page.txt" : "note.txt")).string();
    auto path = scope.resolve(asked);
    if (!path) {
      ++tally.refused;
      continue;
    }
    if (write) {
      tally.writes += write_whole_file(*path, "from the page").has_value();
      if (fs::exists(outside / "page.txt")) ++tally.leaked;
    } else {
      auto contents = read_whole_file(*path);
      tally.reads += contents.has_value();
      if (contents && *contents != "inside") ++tally.leaked;
    }
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(tally.leaked, 0) << tally.reads << " reads, " << tally.writes << " writes";
  EXPECT_EQ(slurp(outside / "note.txt"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  // The race was really run: requests got through while the names flipped.
  EXPECT_GT(tally.reads, 0);
  EXPECT_GT(tally.writes, 0);
  EXPECT_GT(tally.refused, 0);
}

}  // namespace
}  // namespace desktop::shell
