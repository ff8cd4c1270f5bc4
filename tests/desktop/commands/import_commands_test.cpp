// The search and import commands' answers through the table, with
// stand-in programs.
#include <gtest/gtest.h>

#include <string>

#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/fake_programs.h"
#include "tests/support/scoped_env.h"

namespace {

using commandtest::call;
using commandtest::shown;

class ImportCommands : public ::testing::Test {
 protected:
  platform::ScopedTempDir dir_;
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().string()};
  testsupport::ScopedEnv data_{"XDG_DATA_HOME", dir_.path().string()};
  testsupport::FakePrograms fake_;
  desktop::commands::CommandHost host_{std::nullopt};
};

TEST_F(ImportCommands, SearchSongsAnswersSearchResultInfos) {
  fake_.add("curl");
  fake_.output("curl", R"({"results":[{"trackName":"A","artistName":"B","trackViewUrl":"v"}]})");
  EXPECT_EQ(shown(call(host_, "search_songs", R"({"query":"a b","maxResults":null})")),
            R"([{"id":"v","title":"A — B","duration_secs":null,"channel":"B","url":"ytsearch1:A B official audio","source":"apple_music"}])");
  EXPECT_NE(fake_.log("curl").find("&limit=5\n"), std::string::npos);
  EXPECT_EQ(shown(call(host_, "search_songs", R"({"query":"a","maxResults":-1})")).rfind("err: invalid args `maxResults`", 0),
            0u);
}

TEST_F(ImportCommands, ResolvePlaylistAnswersTheListedEntries) {
  fake_.add("yt-dlp");
  fake_.output("yt-dlp", "i1\tOne\t61.5\tch\thttps://s/1\ni2\tTwo\tNA\tch\thttps://s/2\n");
  EXPECT_EQ(shown(call(host_, "resolve_playlist", R"({"url":"https://soundcloud.com/x/sets/y"})")),
            R"([{"id":"i1","title":"One","duration_secs":61.5,"channel":"ch","url":"https://s/1","source":"soundcloud"},)"
            R"({"id":"i2","title":"Two","duration_secs":null,"channel":"ch","url":"https://s/2","source":"soundcloud"}])");
}

}  // namespace
