// The assistant registration rewrites one entry of the assistant's
// configuration and keeps the rest; a broken file is left as it was.
#include "desktop/online/assistant_registration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dirs.h"
#include "tests/support/file_contents.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using testsupport::file_contents;
namespace online = desktop::online;

// Runs from <tmp>/repo/sub with <tmp>/repo/mcp-server/index.js present.
class Assistant : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo_ / "mcp-server");
    fs::create_directories(repo_ / "sub");
    std::ofstream(repo_ / "mcp-server" / "index.js") << "//";
    // The working directory belongs to the whole process, so the old one is kept before the change
    // and TearDown restores it. Without that, later tests would start inside this fixture's
    // folder.
    old_cwd_ = fs::current_path();
    fs::current_path(repo_ / "sub");
  }
  void TearDown() override { fs::current_path(old_cwd_); }
  void write_config(const std::string& text) {
    fs::create_directories(config_.parent_path());
    std::ofstream(config_) << text;
  }
  std::string script() const { return (repo_ / "mcp-server" / "index.js").string(); }

  // Members are built in the order they are declared, and repo_, data_ and config_ all call
  // dir_.path(), so dir_ has to stay first.
  platform::ScopedTempDir dir_;
  fs::path repo_ = dir_.path() / "repo";
  // Points the data folder into the temporary one, so a run does not touch the user's own
  // configuration. config_ below spells out the same folder and must change with it.
  testsupport::ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  fs::path config_ = dir_.path() / "data" / "Claude" / "claude_desktop_config.json";
  fs::path old_cwd_;
};

TEST_F(Assistant, AFreshConfigHoldsOnlyTheEntry) {
  for (const char* before : {"", "  \n", "[]", "42"}) {
    // Each round starts without the entry the round before wrote; otherwise already_present would
    // be true from the second round on.
    fs::remove_all(dir_.path() / "data");
    // The empty string stands for no file and no folder at all, not for an empty file. The other
    // three are a blank file and two valid JSON values that are not objects, which get replaced.
    if (*before != '\0') write_config(before);
    auto info = online::install_to_claude_desktop();
    ASSERT_TRUE(info) << info.error();
    EXPECT_FALSE(info->already_present);
    EXPECT_EQ(info->config_path, config_.string());
    EXPECT_EQ(info->mcp_server_path, script());
    EXPECT_EQ(file_contents(config_), "{\n  \"mcpServers\": {\n    \"corvane\": {\n      \"args\": [\n        \"" +
                                          script() + "\"\n      ],\n      \"command\": \"node\"\n    }\n  }\n}")
        << before;
  }
}

TEST_F(Assistant, OtherServersAndMembersStayInKeyOrder) {
  // The old entry is replaced whole, not merged, so "old" is gone from the expected text. The keys
  // go in as z, mcpServers, a and come out sorted.
  write_config(R"({"z":{},"mcpServers":{"other":{"command":"x","args":[]},"corvane":{"old":1}},"a":[]})");
  auto info = online::install_to_claude_desktop();
  ASSERT_TRUE(info) << info.error();
  EXPECT_TRUE(info->already_present);
  EXPECT_EQ(file_contents(config_),
            "{\n  \"a\": [],\n  \"mcpServers\": {\n    \"corvane\": {\n      \"args\": [\n        \"" + script() +
                "\"\n      ],\n      \"command\": \"node\"\n    },\n    \"other\": {\n      \"args\": [],\n"
                "      \"command\": \"x\"\n    }\n  },\n  \"z\": {}\n}");
  // An array that merely holds the name does not count as an entry, since only a member of an
  // object does.
  write_config(R"({"mcpServers":["corvane"]})");
  EXPECT_FALSE(online::install_to_claude_desktop()->already_present);
}

TEST_F(Assistant, BrokenJsonIsLeftAlone) {
  write_config("{\"mcpServers\": ");
  auto info = online::install_to_claude_desktop();
  ASSERT_FALSE(info);
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix; the parser's own words after it are left open.
  EXPECT_EQ(info.error().rfind("parse claude config: ", 0), 0u);
  EXPECT_EQ(file_contents(config_), "{\"mcpServers\": ");
}

TEST_F(Assistant, InvalidUtf8IsAReadErrorAndIsLeftAlone) {
  // The byte 0xff never occurs in UTF-8. The text around it is well-formed JSON, so the error has
  // to come from the encoding check.
  write_config("{\"a\": \"\xff\"}");
  auto info = online::install_to_claude_desktop();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "read " + config_.string() + ": not valid UTF-8");
  EXPECT_EQ(file_contents(config_), "{\"a\": \"\xff\"}");
}

// A configuration kept elsewhere and linked in stays linked; the file it
// names gets the entry and keeps its permission bits.
TEST_F(Assistant, ALinkedConfigStaysLinkedAndKeepsItsMode) {
  const fs::path kept = dir_.path() / "dotfiles" / "claude.json";
  fs::create_directories(kept.parent_path());
  std::ofstream(kept) << R"({"other": 1})";
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(config_.parent_path());
  fs::create_symlink(kept, config_);
  auto info = online::install_to_claude_desktop();
  ASSERT_TRUE(info) << info.error();
  // Renaming a new file over config_ would turn the link into a plain file, so the link, its
  // target and the target's mode are each checked.
  EXPECT_TRUE(fs::is_symlink(config_));
  EXPECT_EQ(fs::read_symlink(config_), kept);
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(file_contents(kept).find("\"corvane\""), std::string::npos);
  EXPECT_NE(file_contents(kept).find("\"other\": 1"), std::string::npos);
}

TEST_F(Assistant, WithoutTheScriptNothingIsWritten) {
  fs::remove_all(repo_ / "mcp-server");
  auto info = online::install_to_claude_desktop();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(),
            "could not locate mcp-server/index.js \u2014 install Corvane from the .dmg or run from the repo root");
  // Even the folder must be absent, so the script has to be found before anything is created.
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "Claude"));
}

}  // namespace
