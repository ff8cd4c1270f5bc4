#include "desktop/shell/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace desktop::shell
