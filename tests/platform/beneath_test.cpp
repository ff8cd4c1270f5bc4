/*
 * Builds a small tree of real folders, files and links, then checks which paths open beneath a
 * directory descriptor and which errno the others give. The tests that open relative paths run the
 * same table or steps through two openers, platform::open_beneath and the component walk, so that
 * both must agree. A separate test covers absolute paths, which need no starting descriptor.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dirs.h"

namespace {

namespace fs = std::filesystem;

// <base>/root/{a/b/file.txt, a/up -> .., dir-link -> a, file-link -> a/b/file.txt},
// <base>/outside.txt, and <base>/root/a/out -> <base>.
class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolves links in the temp path itself, so the only links the absolute-path test can meet
    // are those made below.
    base_ = fs::canonical(dir_.path());
    fs::create_directories(root() / "a" / "b");
    std::ofstream(root() / "a" / "b" / "file.txt") << "inside";
    std::ofstream(base_ / "outside.txt") << "outside";
    fs::create_directory_symlink("..", root() / "a" / "up");
    fs::create_directory_symlink(root() / "a", root() / "dir-link");
    fs::create_symlink(root() / "a" / "b" / "file.txt", root() / "file-link");
    fs::create_directory_symlink(base_, root() / "a" / "out");
    // O_PATH is enough here, since the descriptor only serves as a starting point for lookups and
    // is never read.
    root_fd_ = platform::UniqueFd(::open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_fd_);
  }

  fs::path root() const { return base_ / "root"; }

  // Declared before root_fd_, so it is destroyed after it.
  platform::ScopedTempDir dir_;
  fs::path base_;
  platform::UniqueFd root_fd_;
};

// Reads from offset 0 without moving the file position. A failed read gives the same empty string
// as an empty file.
std::string contents(int fd) {
  char buffer[64];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

using Opener = std::expected<platform::UniqueFd, std::error_code> (*)(int, const fs::path&, int, mode_t);

// Gives open_beneath the exact Opener signature, so it can stand in one list with the walk.
std::expected<platform::UniqueFd, std::error_code> with_openat2(int dir, const fs::path& p, int flags, mode_t mode) {
  return platform::open_beneath(dir, p, flags, mode);
}

// Both ways of resolving give the same answers.
TEST_F(Beneath, OpensRealEntriesAndRefusesEveryLinkAndEveryWayUp) {
  struct Case {
    const char* relative;
    int flags;
    int error;  // 0: opens
  };
  // Links are refused wherever they lead: dir-link/b/file.txt would end at a real file inside
  // root, yet expects ELOOP. Likewise a/../a/b/file.txt never leaves root, but its ".." gives
  // EXDEV. The empty path opens root itself.
  const Case cases[] = {
      {"a/b/file.txt", O_RDONLY, 0},
      {"./a//b/./file.txt", O_RDONLY, 0},
      {"a/b", O_RDONLY | O_DIRECTORY, 0},
      {"", O_RDONLY | O_DIRECTORY, 0},
      {"dir-link/b/file.txt", O_RDONLY, ELOOP},
      {"file-link", O_RDONLY, ELOOP},
      {"file-link", O_PATH, ELOOP},
      {"a/out/outside.txt", O_RDONLY, ELOOP},
      {"a/up/a/b/file.txt", O_RDONLY, ELOOP},
      {"a/../a/b/file.txt", O_RDONLY, EXDEV},
      {"../outside.txt", O_RDONLY, EXDEV},
      {"/etc/hostname", O_RDONLY, EXDEV},
      {"a/missing.txt", O_RDONLY, ENOENT},
      {"a/b/file.txt/x", O_RDONLY, ENOTDIR},
  };
  for (const Opener open : {Opener(with_openat2), Opener(platform::detail::open_beneath_by_walk)}) {
    for (const Case& c : cases) {
      auto fd = open(root_fd_.get(), c.relative, c.flags, 0);
      if (c.error == 0) {
        // The streamed message is evaluated only on failure, so error() is not called on a result
        // that holds a descriptor.
        ASSERT_TRUE(fd.has_value()) << c.relative << ": " << fd.error().message();
        if (std::string(c.relative).ends_with("file.txt")) {
          EXPECT_EQ(contents(fd->get()), "inside") << c.relative;
        }
      } else {
        ASSERT_FALSE(fd.has_value()) << c.relative;
        EXPECT_EQ(fd.error().value(), c.error) << c.relative << ": " << fd.error().message();
      }
    }
  }
}

TEST_F(Beneath, CreatesOnlyInsideAndNeverThroughALinkAtTheEnd) {
  fs::create_symlink(base_ / "planted.txt", root() / "a" / "dangling");
  for (const Opener open : {Opener(with_openat2), Opener(platform::detail::open_beneath_by_walk)}) {
    // Without O_EXCL the second opener accepts the a/new.txt left by the first.
    auto made = open(root_fd_.get(), "a/new.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    struct stat info {};
    ASSERT_EQ(::fstat(made->get(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto through = open(root_fd_.get(), "a/dangling", O_WRONLY | O_CREAT, 0600);
    ASSERT_FALSE(through.has_value());
    EXPECT_EQ(through.error().value(), ELOOP);
    // The refusal must come before creation: an open that followed the link would have made this
    // file outside root.
    EXPECT_FALSE(fs::exists(base_ / "planted.txt"));
  }
}

TEST_F(Beneath, AnAbsolutePathOpensOnlyThroughRealFolders) {
  auto direct = platform::open_without_links(root() / "a" / "b" / "file.txt", O_RDONLY);
  ASSERT_TRUE(direct.has_value()) << direct.error().message();
  EXPECT_EQ(contents(direct->get()), "inside");
  auto linked = platform::open_without_links(root() / "dir-link" / "b" / "file.txt", O_RDONLY);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().value(), ELOOP);
  // A relative path is refused outright, not looked up from the working directory.
  auto relative = platform::open_without_links("a/b/file.txt", O_RDONLY);
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().value(), EXDEV);
  EXPECT_TRUE(platform::open_without_links("/", O_RDONLY | O_DIRECTORY).has_value());
}

}  // namespace
