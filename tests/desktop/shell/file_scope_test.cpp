/*
 * Checks which paths a file scope lets through and the form in which it hands them back. The
 * fixture builds a real folder tree with links in both directions, and the tests pass path strings
 * to the scope, which answers with a canonical path or an error text. Links and ".." are followed
 * before the judgement, so what counts is where a path ends up. Files and folders granted later
 * widen the same scope object, and the last test covers the comparison of paths by itself.
 */
#include "desktop/shell/file_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dirs.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;

// A scope over <tmp>/scope, with an outside folder beside it and links from
// inside to outside.
class FileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected paths are built from base_, so it has to be canonical as well: if the temporary
    // folder were reached through a link, they would not equal the resolved paths.
    base_ = fs::canonical(dir_.path());
    fs::create_directories(inside() / "songs");
    fs::create_directories(outside());
    // The folders must exist by now, since an ofstream creates no parents and fails silently. The
    // temporary stream closes the file at the end of the statement.
    std::ofstream(outside() / "secret.txt") << "secret";
    std::ofstream(inside() / "songs" / "a.wav") << "RIFF";
    fs::create_directory_symlink(outside(), inside() / "escape");
    fs::create_symlink(outside() / "secret.txt", inside() / "secret-link.txt");
    fs::create_symlink(inside() / "songs", base_ / "outside" / "back-in");
  }

  fs::path inside() const { return base_ / "scope"; }
  fs::path outside() const { return base_ / "outside"; }

  platform::ScopedTempDir dir_{"corvane-scope-"};
  fs::path base_;
};

TEST_F(FileScopeTest, AllowsPathsInsideAScopeInTheirCanonicalForm) {
  FileScope scope({inside()});
  struct Case {
    std::string path;
    fs::path expected;
  } cases[] = {
      {(inside() / "songs" / "a.wav").string(), inside() / "songs" / "a.wav"},
      {(inside() / "new-file.txt").string(), inside() / "new-file.txt"},
      {(inside() / "not" / "yet" / "there.txt").string(), inside() / "not" / "yet" / "there.txt"},
      {(inside() / "songs" / ".." / "songs" / "./a.wav").string(), inside() / "songs" / "a.wav"},
      {inside().string() + "/songs/", inside() / "songs"},
      {inside().string(), inside()},
      // A link from outside that points back in is judged by its target.
      {(outside() / "back-in" / "a.wav").string(), inside() / "songs" / "a.wav"},
  };
  for (const Case& c : cases) {
    auto resolved = scope.resolve(c.path);
    // The message is built only when the assertion fails, so error() is not called on a path that
    // resolved.
    ASSERT_TRUE(resolved.has_value()) << c.path << ": " << resolved.error();
    EXPECT_EQ(*resolved, c.expected) << c.path;
  }
}

TEST_F(FileScopeTest, RefusesEveryWayOut) {
  FileScope scope({inside()});
  // The last entry needs its explicit length: 12 characters before the NUL, the NUL itself and 25
  // after it make 38. Without it the string would stop at the NUL and name the permitted
  // songs/a.wav.
  const std::string cases[] = {
      (outside() / "secret.txt").string(),
      (inside() / ".." / "outside" / "secret.txt").string(),
      (inside() / "songs" / ".." / ".." / "outside" / "secret.txt").string(),
      // ".." after a folder that does not exist is still folded.
      (inside() / "missing" / ".." / ".." / "outside" / "secret.txt").string(),
      (inside() / "escape" / "secret.txt").string(),
      (inside() / "escape" / "new.txt").string(),
      (inside() / "secret-link.txt").string(),
      // A sibling whose name starts like the scope's.
      inside().string() + "-other/file.txt",
      "scope/songs/a.wav",
      "",
      inside().string() + std::string("/songs/a.wav\0/../../outside/secret.txt", 38),
  };
  for (const std::string& path : cases) {
    auto resolved = scope.resolve(path);
    ASSERT_FALSE(resolved.has_value()) << path << " -> " << resolved.value_or("");
    EXPECT_EQ(resolved.error(), "forbidden path: " + path);
  }
}

TEST_F(FileScopeTest, RootsAreCanonicalisedAndTheFileSystemRootIsNeverOne) {
  fs::create_directory_symlink(inside(), base_ / "scope-link");
  // The link is kept as its target, while "/" and the relative path are dropped, so one root of
  // the three remains.
  FileScope scope({base_ / "scope-link", "/", "relative/root"});
  ASSERT_EQ(scope.roots().size(), 1u);
  EXPECT_EQ(scope.roots()[0], inside());
  EXPECT_TRUE(scope.resolve((inside() / "songs" / "a.wav").string()).has_value());
  EXPECT_FALSE(scope.resolve((outside() / "secret.txt").string()).has_value());
}

TEST_F(FileScopeTest, APickedFileIsAllowedAloneAndAPickedFolderOneLevelDeep) {
  FileScope scope({inside()});
  const fs::path picked_file = outside() / "export.wav";
  const fs::path picked_folder = outside() / "stems";
  fs::create_directories(picked_folder / "deeper");
  // Refused before the grant, so the later success can only come from allow_file.
  ASSERT_FALSE(scope.resolve(picked_file.string()).has_value());

  scope.allow_file(picked_file);
  scope.allow_folder(picked_folder);

  EXPECT_TRUE(scope.resolve(picked_file.string()).has_value());
  EXPECT_TRUE(scope.resolve((outside() / "stems" / ".." / "export.wav").string()).has_value());
  EXPECT_TRUE(scope.resolve((picked_folder / "vocals.wav").string()).has_value());
  EXPECT_FALSE(scope.resolve((picked_folder / "deeper" / "x.wav").string()).has_value());
  EXPECT_FALSE(scope.resolve((outside() / "secret.txt").string()).has_value());
  // Spelt through the picked folder, but it folds to outside/secret.txt, which no grant covers.
  EXPECT_FALSE(scope.resolve((picked_folder / ".." / "secret.txt").string()).has_value());
}

// The path comes first and the folder second. A plain string prefix test would wrongly put /a/bc
// within /a/b.
TEST(PathWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_within("/a/b", "/a/b"));
  EXPECT_FALSE(path_within("/a/bc", "/a/b"));
  EXPECT_FALSE(path_within("/a", "/a/b"));
}

}  // namespace
}  // namespace desktop::shell
