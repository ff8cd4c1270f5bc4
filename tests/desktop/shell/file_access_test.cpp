/*
 * Exercises the file calls made on behalf of the page: reading and writing whole files, reading
 * lines, checking for existence, making folders and listing them. Results come back as a value or
 * an error text naming the operation, the path and usually the system's reason, and many checks
 * compare that text exactly. A recurring rule is that a symbolic link on the way to a path is
 * refused, never followed. The last test combines the calls with FileScope and runs them while
 * another thread keeps swapping a folder for a link.
 */
#include "desktop/shell/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "desktop/shell/file_scope.h"
#include "platform/dirs.h"

#include "tests/support/file_contents.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;
using testsupport::file_contents;

// The functions take the canonical paths the file scope hands out.
class CanonicalTempDir {
 public:
  const fs::path& path() const { return path_; }

 private:
  // dir_ must stay above path_, which is initialised from it. Without fs::canonical, a temp folder
  // reached through a link would make the calls under test refuse paths that are meant to work.
  platform::ScopedTempDir dir_;
  fs::path path_ = fs::canonical(dir_.path());
};

TEST(WholeFile, WriteThenReadGivesTheBytesBackAndLeavesNoTemporaryFile) {
  CanonicalTempDir dir;
  const fs::path file = dir.path() / "crate.json";
  // The length is passed explicitly because the text contains a NUL: seven bytes of JSON, then
  // NUL, 0xff and a line feed make 10. Without it the string would stop after the seventh byte.
  const std::string bytes("{\"a\":1}\0\xff\n", 10);
  ASSERT_TRUE(write_whole_file(file, bytes).has_value());
  auto read = read_whole_file(file);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, bytes);
  // One entry means only crate.json is there, so nothing used during the write was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WholeFile, ReplacingAFileKeepsItsPermissions) {
  CanonicalTempDir dir;
  const fs::path file = dir.path() / "set.txt";
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The old
  // text is longer than "new", so a write that failed to drop the old tail would show.
  std::ofstream(file) << "old contents that are longer";
  // Mode 0600 is narrower than the 0644 a new file gets under the common umask of 022, so
  // permissions that were not carried over would be noticed.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_whole_file(file, "new").has_value());
  EXPECT_EQ(file_contents(file), "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WholeFile, AWriteThatCannotHappenLeavesTheTargetAlone) {
  CanonicalTempDir dir;
  fs::create_directory(dir.path() / "folder");
  auto into_folder = write_whole_file(dir.path() / "folder", "x");
  ASSERT_FALSE(into_folder.has_value());
  EXPECT_EQ(into_folder.error(), "failed to write " + (dir.path() / "folder").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));

  // Only the start of the message is compared here; the reason after the path is left open.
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
  // Opening this link for writing in the ordinary way would create absent.txt, which is checked
  // for below.
  fs::create_symlink(dir.path() / "absent.txt", dir.path() / "dangling.txt");

  ASSERT_TRUE(write_whole_file(dir.path() / "link.txt", "page").has_value());
  ASSERT_TRUE(write_whole_file(dir.path() / "dangling.txt", "page").has_value());
  EXPECT_EQ(file_contents(target), "precious");
  EXPECT_FALSE(fs::exists(dir.path() / "absent.txt"));
  // The name itself is now a regular file holding the page's text, while the old target keeps its
  // own.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(file_contents(dir.path() / "link.txt"), "page");
}

TEST(WholeFile, ReadRefusesFoldersPipesAndLinks) {
  CanonicalTempDir dir;
  std::ofstream(dir.path() / "real.txt") << "x";
  fs::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt");
  // Nobody ever writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);

  auto folder = read_whole_file(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "failed to read " + dir.path().string() + ": not a regular file");
  auto pipe = read_whole_file(dir.path() / "pipe");  // must not block
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error(), "failed to read " + (dir.path() / "pipe").string() + ": not a regular file");
  // Here the link is the last part of the path; the next case puts one in the middle, with a real
  // file behind it.
  EXPECT_FALSE(read_whole_file(dir.path() / "link.txt").has_value());
  fs::create_directory_symlink(dir.path(), dir.path() / "folder-link");
  auto through_link = read_whole_file(dir.path() / "folder-link" / "real.txt");
  ASSERT_FALSE(through_link.has_value());
  // This is the system's text for ELOOP, the error that marks a refused link throughout these
  // tests.
  EXPECT_EQ(through_link.error(), "failed to read " + (dir.path() / "folder-link" / "real.txt").string() +
                                      ": Too many levels of symbolic links");
  // Writing replaces a link at the end of the path but refuses one among its folders. new.txt
  // would otherwise appear in dir itself, where the next line looks for it.
  EXPECT_FALSE(write_whole_file(dir.path() / "folder-link" / "new.txt", "x").has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "new.txt"));
  auto missing = read_whole_file(dir.path() / "missing.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "failed to read " + (dir.path() / "missing.txt").string() + ": No such file or directory");
}

TEST(Lines, TextIsCutAtLineFeedsDroppingACarriageReturnBeforeOne) {
  CanonicalTempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // A line feed ends a line rather than starting another: "one\ntwo\n" gives two lines, not three,
  // and an empty file gives none. "\n\nx\n" gives two empty lines and then "x". A carriage return
  // is dropped only directly before a line feed, so "a\rb" stays whole.
  const Case cases[] = {
      {"plain", "one\ntwo\n", {"one", "two"}},        {"no final line feed", "one\ntwo", {"one", "two"}},
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},     {"lone carriage return kept", "a\rb\n", {"a\rb"}},
      {"blank lines kept", "\n\nx\n", {"", "", "x"}}, {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is reused, as opening it for output truncates the previous case's text.
    const fs::path file = dir.path() / "lines.txt";
    std::ofstream(file, std::ios::binary) << c.text;
    auto lines = read_lines(file);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(*lines, c.lines);
  }
  EXPECT_FALSE(read_lines(dir.path()).has_value());
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  auto pipe = read_lines(dir.path() / "pipe");  // must not block
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error(), "failed to read " + (dir.path() / "pipe").string() + ": not a regular file");
}

TEST(Folders, ExistsCountsLinksAndAnswersFalseBelowAFile) {
  CanonicalTempDir dir;
  std::ofstream(dir.path() / "file.txt") << "x";
  fs::create_symlink(dir.path() / "absent", dir.path() / "dangling");
  // Comparing with a bool also fails if the result holds an error, so false below means a definite
  // answer, not a failed check.
  EXPECT_EQ(path_exists(dir.path() / "file.txt"), true);
  EXPECT_EQ(path_exists(dir.path()), true);
  // The link itself counts as existing although its target does not.
  EXPECT_EQ(path_exists(dir.path() / "dangling"), true);
  EXPECT_EQ(path_exists(dir.path() / "absent"), false);
  EXPECT_EQ(path_exists(dir.path() / "absent" / "below"), false);
  // A regular file used as a folder is answered with false too, not reported as an error.
  EXPECT_EQ(path_exists(dir.path() / "file.txt" / "below"), false);
}

TEST(Folders, MakeFolderWithAndWithoutParents) {
  CanonicalTempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "c";
  // Fails because a and b do not exist yet and may not be created without the flag.
  auto flat = make_folder(deep, false);
  ASSERT_FALSE(flat.has_value());
  EXPECT_EQ(flat.error(), "failed to make folder " + deep.string() + ": No such file or directory");
  ASSERT_TRUE(make_folder(deep, true).has_value());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(make_folder(deep, true).has_value()) << "an existing folder is fine with parents";
  auto again = make_folder(deep, false);
  ASSERT_FALSE(again.has_value()) << "but not without";
  EXPECT_EQ(again.error(), "failed to make folder " + deep.string() + ": File exists");
  ASSERT_TRUE(make_folder(dir.path() / "flat", false).has_value());
  EXPECT_TRUE(fs::is_directory(dir.path() / "flat"));

  std::ofstream(dir.path() / "file") << "x";
  // With parents, something already at the path is accepted only if it is a folder; a file there
  // gives "Not a directory" instead of success.
  auto over_file = make_folder(dir.path() / "file", true);
  ASSERT_FALSE(over_file.has_value());
  EXPECT_EQ(over_file.error(), "failed to make folder " + (dir.path() / "file").string() + ": Not a directory");
  EXPECT_FALSE(make_folder(dir.path() / "file" / "below", true).has_value());
}

TEST(Folders, ListingIsSortedAndTellsLinksApart) {
  CanonicalTempDir dir;
  // The entries are created in an order other than the sorted one, so the order checked below
  // cannot come from creation order.
  fs::create_directory(dir.path() / "sub");
  std::ofstream(dir.path() / "b.wav") << "x";
  fs::create_symlink(dir.path() / "sub", dir.path() / "a-link");
  auto entries = list_folder(dir.path());
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // An ASSERT, since the entries are indexed below.
  ASSERT_EQ(entries->size(), 3u);
  auto kinds = [](const FolderEntry& e) { return std::tuple(e.name, e.is_directory, e.is_file, e.is_symlink); };
  // The link points to a folder, yet it is reported as a link only: its target's kind is not
  // looked up.
  EXPECT_EQ(kinds((*entries)[0]), std::tuple(std::string("a-link"), false, false, true));
  EXPECT_EQ(kinds((*entries)[1]), std::tuple(std::string("b.wav"), false, true, false));
  EXPECT_EQ(kinds((*entries)[2]), std::tuple(std::string("sub"), true, false, false));
  auto missing = list_folder(dir.path() / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "failed to read folder " + (dir.path() / "nope").string() + ": No such file or directory");
  auto file = list_folder(dir.path() / "b.wav");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), "failed to read folder " + (dir.path() / "b.wav").string() + ": Not a directory");
  // As with reading, opening a pipe without a writer could block forever.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(list_folder(dir.path() / "pipe").has_value());  // must not block
}

// The scope hands out paths without links; a link found on the way when the
// path is used again was planted after the check, and every call refuses it
// rather than acting on the place it points to.
TEST(Folders, ALinkOnTheWayIsRefusedNotFollowed) {
  CanonicalTempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  // elsewhere ends up with exactly two entries, inner and list.txt; the count near the end relies
  // on that.
  fs::create_directories(elsewhere / "inner");
  std::ofstream(elsewhere / "list.txt") << "one\n";
  fs::create_directory_symlink(elsewhere, dir.path() / "link");
  const fs::path via = dir.path() / "link";
  const std::string loop = ": Too many levels of symbolic links";

  // An error rather than true or false, because either answer would tell the caller something
  // about the place behind the link.
  auto exists = path_exists(via / "list.txt");
  ASSERT_FALSE(exists.has_value());
  EXPECT_EQ(exists.error(), "failed to check " + (via / "list.txt").string() + loop);
  // Here the link is the final part of the path, and below it is an intermediate one; both are
  // refused.
  auto listed = list_folder(via);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "failed to read folder " + via.string() + loop);
  EXPECT_FALSE(list_folder(via / "inner").has_value());
  auto lines = read_lines(via / "list.txt");
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error(), "failed to read " + (via / "list.txt").string() + loop);
  // Both modes are tried because making parents walks the path folder by folder, where a link
  // could be taken for an existing folder.
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "with parents" : "without");
    auto made = make_folder(via / "made", recursive);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "failed to make folder " + (via / "made").string() + loop);
    EXPECT_FALSE(make_folder(via / "inner" / "made", recursive).has_value());
  }
  EXPECT_FALSE(make_folder(via, true).has_value()) << "a link is no folder that already exists";
  // Still just inner and list.txt, so none of the refused calls created anything through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(elsewhere / "inner"));
}

// Another local user who can write in a shared scope (the temp folder) swaps
// a folder for a link to somewhere else, over and over, while the page uses
// paths below it.  Each request is checked by the file scope and then served
// as the page bridge serves it; whatever the timing, nothing outside the
// scope may be read, written, made, listed or even seen to exist.
//
// <base>/scope/sub is a real folder and <base>/scope/swap a link to
// <base>/outside; a thread exchanges the two names as fast as it can.
TEST(ScopeRace, AFolderSwappedForALinkNeverLetsARequestOut) {
  CanonicalTempDir dir;
  const fs::path& base = dir.path();
  const fs::path scope_root = base / "scope";
  const fs::path outside = base / "outside";
  fs::create_directories(scope_root / "sub");
  fs::create_directories(outside);
  std::ofstream(scope_root / "sub" / "note.txt") << "inside";
  std::ofstream(outside / "note.txt") << "secret";
  std::ofstream(outside / "only-outside.txt") << "secret";
  fs::create_directory_symlink(outside, scope_root / "swap");
  // Only scope_root is allowed; outside is its sibling and is reachable solely through the link.
  FileScope scope({scope_root});

  // Each request: the name below sub it asks for, and whether what it did
  // (given the canonical path it was allowed) reached outside.  The first
  // answer says whether it was served at all.
  struct Request {
    const char* name;
    const char* below;
    // Returns {served, leaked}. A refused request must give false for both, which is why the
    // functions below test for a value before looking at the contents.
    std::function<std::pair<bool, bool>(const fs::path&)> run;
  };
  // The cases tell the two places apart by what they hold: note.txt reads "inside" under sub and
  // "secret" outside, and only-outside.txt exists in outside alone, so finding or listing it
  // proves the link was followed. For writes and new folders, the test looks in outside for the
  // result.
  const Request requests[] = {
      {"read", "note.txt",
       [](const fs::path& p) {
         auto contents = read_whole_file(p);
         return std::pair(contents.has_value(), contents && *contents != "inside");
       }},
      {"lines", "note.txt",
       [](const fs::path& p) {
         auto lines = read_lines(p);
         return std::pair(lines.has_value(), lines && *lines != std::vector<std::string>{"inside"});
       }},
      {"write", "page.txt",
       [&](const fs::path& p) {
         return std::pair(write_whole_file(p, "from the page").has_value(), fs::exists(outside / "page.txt"));
       }},
      {"make folders", "made/deeper",
       [&](const fs::path& p) { return std::pair(make_folder(p, true).has_value(), fs::exists(outside / "made")); }},
      {"exists", "only-outside.txt",
       [](const fs::path& p) {
         auto found = path_exists(p);
         return std::pair(found.has_value(), found.value_or(false));
       }},
      {"list", "",
       [](const fs::path& p) {
         auto entries = list_folder(p);
         const bool out = entries && std::ranges::any_of(
                                         *entries, [](const FolderEntry& e) { return e.name == "only-outside.txt"; });
         return std::pair(entries.has_value(), out);
       }},
  };

  // Atomic because the main thread sets it while the swapper reads it.
  std::atomic<bool> stop = false;
  // RENAME_EXCHANGE swaps both names in one step, so sub is at any moment either the real folder
  // or the link and is never missing. From here to the join the test only counts: an ASSERT that
  // returned early would destroy a running thread and end the program.
  std::thread swapper([&] {
    while (!stop)
      ::renameat2(AT_FDCWD, (scope_root / "sub").c_str(), AT_FDCWD, (scope_root / "swap").c_str(), RENAME_EXCHANGE);
  });

  constexpr std::size_t kKinds = std::size(requests);
  int served[kKinds] = {};
  int leaked[kKinds] = {};
  int refused = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Stops after 30000 rounds or three seconds, whichever comes first. The kinds take turns: with
  // six of them, round 7 is kind 1, "lines", and a full run gives each kind 5000 tries.
  for (int round = 0; round < 30000 && std::chrono::steady_clock::now() < deadline; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kKinds;
    const fs::path asked = scope_root / "sub" / requests[kind].below;
    // The check and the use below are separate steps, and a swap that falls between them is the
    // case this test is after.
    auto path = scope.resolve(asked.lexically_normal().string());
    if (!path) {
      ++refused;
      continue;
    }
    const auto [ok, out] = requests[kind].run(*path);
    // Adds 0 or 1. A request that passed the scope but was then refused by the call itself counts
    // neither as served nor in refused.
    served[kind] += ok;
    leaked[kind] += out;
  }
  // Must be set before the join, or the swapper would loop forever.
  stop = true;
  swapper.join();

  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    SCOPED_TRACE(requests[kind].name);
    EXPECT_EQ(leaked[kind], 0) << served[kind] << " served";
    // The race was really run: requests got through while the names flipped.
    EXPECT_GT(served[kind], 0);
  }
  // At least one request met the scope check's refusal, which shows that the swapping took effect.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(file_contents(outside / "note.txt"), "secret");
  // Only the two files placed there at the start remain, so no temporary file from a write was
  // left outside either.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace desktop::shell
