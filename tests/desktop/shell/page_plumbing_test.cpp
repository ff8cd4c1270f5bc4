// The pieces between the page and the native side that need no window: the
// reply handle, dropped-file paths, dialog filters and the default scopes.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "desktop/shell/command_call.h"
#include "desktop/shell/dialogs.h"
#include "desktop/shell/file_drop.h"
#include "desktop/shell/scopes.h"
#include "tests/support/scoped_env.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;

// Copies of a Reply share one answer. The join makes the worker's answer come first, so the later
// error is dropped. The checks run after both handles are gone, which shows that their destruction
// adds no second answer.
TEST(Reply, OnlyTheFirstAnswerIsDeliveredFromWhicheverThread) {
  std::vector<Reply::Result> delivered;
  {
    Reply reply([&](Reply::Result r) { delivered.push_back(std::move(r)); });
    Reply copy = reply;
    std::thread worker([copy] { copy(std::string("1")); });
    worker.join();
    reply(std::unexpected(std::string("late")));
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], std::string("1"));
}

TEST(Reply, ACallDroppedUnansweredStillGetsAnAnswer) {
  std::vector<Reply::Result> delivered;
  {
    // Nothing calls this handle; the end of the block destroys it, and that alone must deliver the
    // error.
    Reply reply([&](Reply::Result r) { delivered.push_back(std::move(r)); });
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].error(), "Command ended without an answer");
}

TEST(DroppedPaths, FileUrisBecomePathsAndTheRestIsSkipped) {
  const std::vector<std::string> uris = {
      "file:///home/dj/Music/My%20Song.mp3",
      "https://example.com/a.mp3",
      "file:///home/dj/caf%C3%A9.wav",
      "file:///home/dj/bad%FFname.wav",  // not UTF-8: cannot reach the page intact
      "file:///tmp/a%2Fb.wav",           // an escaped "/" is not a file name
      "not a uri",
      "file://localhost/home/dj/Q%3F%23%25.wav",
      "file://studio-nas/home/dj/remote.wav",  // another machine's file
      "FILE:///home/dj/UPPER.wav",
  };
  // The paths keep the order of the URIs. Escapes are decoded to bytes, so %C3%A9 becomes c3 a9
  // and %3F%23%25 becomes ?#%. An empty host, localhost and a scheme in capitals are all accepted.
  EXPECT_EQ(dropped_paths(uris), (std::vector<std::string>{"/home/dj/Music/My Song.mp3", "/home/dj/caf\xc3\xa9.wav",
                                                           "/home/dj/Q?#%.wav", "/home/dj/UPPER.wav"}));
}

TEST(DroppedPaths, AFileOfThisMachineMayNameItsHost) {
  // Read at run time, as the name differs between machines; a host other than this one or
  // localhost is skipped in the test above.
  const std::string here = g_get_host_name();
  EXPECT_EQ(dropped_paths({"file://" + here + "/srv/a.wav"}), (std::vector<std::string>{"/srv/a.wav"}));
}

// Each letter becomes a bracket with both its cases, while a digit stays as it is. An empty
// extension, or one holding a wildcard such as "w*", gives an empty pattern, so it cannot widen
// what the filter matches.
TEST(SaveDialogFilter, MatchesTheExtensionInAnyCase) {
  EXPECT_EQ(extension_pattern("wav"), "*.[wW][aA][vV]");
  EXPECT_EQ(extension_pattern("MP3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_pattern(""), "");
  EXPECT_EQ(extension_pattern("w*"), "");
}

using testsupport::ScopedEnv;

TEST(DefaultScopes, FollowTheUsersLocations) {
  ScopedEnv home("HOME", "/home/dj");
  ScopedEnv data("XDG_DATA_HOME", "/data");
  ScopedEnv cache("XDG_CACHE_HOME", "/cache");
  // Unset on purpose: the config folder must then fall back to .config under HOME, as the last
  // entry of page_files shows.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv tmp("TMPDIR", "/scratch");
  const ShellScopes scopes = default_scopes("com.corvane.app");
  // The comparison covers order as well as content. The lists differ: only page_files holds the
  // cache and config folders, and only local_files holds Music.
  EXPECT_EQ(scopes.page_files,
            (std::vector<fs::path>{"/data/com.corvane.app", "/data", "/home/dj/Downloads", "/scratch", "/tmp",
                                   "/cache/com.corvane.app", "/home/dj/.config/com.corvane.app"}));
  EXPECT_EQ(scopes.local_files, (std::vector<fs::path>{"/data/com.corvane.app", "/scratch", "/data",
                                                       "/home/dj/Downloads", "/home/dj/Music"}));
}

TEST(DefaultScopes, WithoutAHomeOnlyTheTemporaryFoldersRemain) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv tmp("TMPDIR", nullptr);
  const ShellScopes scopes = default_scopes("com.corvane.app");
  // page_files takes both the temporary folder and a fixed /tmp. With TMPDIR unset the first is
  // /tmp too, and the repeat is kept; local_files takes only the first.
  EXPECT_EQ(scopes.page_files, (std::vector<fs::path>{"/tmp", "/tmp"}));
  EXPECT_EQ(scopes.local_files, (std::vector<fs::path>{"/tmp"}));
}

}  // namespace
}  // namespace desktop::shell
