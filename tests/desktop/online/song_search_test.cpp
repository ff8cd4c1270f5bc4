// Song search through stand-in curl and yt-dlp programs: the catalogue's
// request and answer, the fallback's expression behind "--", the listing
// lines and the duration window.
#include "desktop/online/song_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dirs.h"
#include "tests/support/fake_programs.h"
#include "tests/support/http_stub.h"
#include "tests/support/scoped_env.h"

namespace {

namespace importer = desktop::online::importer;
using desktop::online::SearchResult;

// std::to_string prints six decimals for a floating-point duration, so 0.9 seconds reads 0.900000.
// A missing duration reads "null", which keeps it apart from zero.
std::string shown(const SearchResult& r) {
  return r.id + "|" + r.title + "|" + (r.duration_secs ? std::to_string(*r.duration_secs) : "null") + "|" + r.channel +
         "|" + r.url + "|" + r.source;
}

// The settings folder starts out empty, so the user's own settings cannot change a result, and a
// test that needs settings writes them. config_ has to stay above xdg_, which reads its path.
class SongSearch : public ::testing::Test {
 protected:
  platform::ScopedTempDir config_;
  testsupport::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
  testsupport::FakePrograms fake_;
};

TEST(CatalogueRequest, TheQueryIsFormEncoded) {
  EXPECT_EQ(importer::catalogue_request("https://cat.test", "Simon & Garfunkel", 5),
            "https://cat.test/search?term=Simon+%26+Garfunkel&media=music&entity=song&limit=5");
  // The characters - . _ ~ stay as they are, while / is encoded and é becomes its two UTF-8 bytes,
  // %C3%A9.
  EXPECT_EQ(importer::catalogue_request("h", "a-b._~c/é", 0),
            "h/search?term=a-b._~c%2F%C3%A9&media=music&entity=song&limit=0");
}

// A track needs both a name and an artist. The second entry lacks the artist and does not count
// towards the limit of 2, so "Two" still gets in and "Three" is cut off. A length that is not a
// number costs the hit its duration, not its place.
TEST(CatalogueHits, UsableTracksBecomeHits) {
  const auto hits = importer::catalogue_hits(
      R"({"results":[{"trackName":"Song","artistName":"Band","trackTimeMillis":900,"trackViewUrl":"v"},
                     {"trackName":"No artist"},
                     {"trackName":"Two","artistName":"B2","trackTimeMillis":"x"},
                     {"trackName":"Three","artistName":"B3"}]})",
      2);
  ASSERT_EQ(hits.size(), 2u);
  // 900 milliseconds become 0.9 seconds. The id is the track's view address, while the url is a
  // one-result search expression built from title and artist, since the catalogue entry itself is
  // not what gets downloaded.
  EXPECT_EQ(shown(hits[0]), "v|Song \u2014 Band|0.900000|Band|ytsearch1:Song Band official audio|apple_music");
  EXPECT_EQ(shown(hits[1]), "|Two \u2014 B2|null|B2|ytsearch1:Two B2 official audio|apple_music");
  for (const char* bad : {"not json", "{}", R"({"results":{}})", "[1]"}) {
    EXPECT_TRUE(importer::catalogue_hits(bad, 5).empty()) << bad;
  }
}

TEST_F(SongSearch, CatalogueHitsAnswerWithoutFallback) {
  fake_.add("curl");
  fake_.add("yt-dlp");
  fake_.output("curl", R"({"results":[{"trackName":"A","artistName":"B"},{"trackName":"C","artistName":"D"}]})");
  auto hits = importer::search_songs("x y", 5);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 2u);
  // The log has one argument per line and a closing "--" for each run. curl honours -q only as its
  // first argument, so the order matters; -m 5 limits the whole transfer to five seconds.
  EXPECT_EQ(fake_.log("curl"),
            "-q\n-s\n-m\n5\nhttps://itunes.apple.com/search?term=x+y&media=music&entity=song&limit=5\n--\n");
  // An empty log means that yt-dlp was not even probed for its version.
  EXPECT_EQ(fake_.log("yt-dlp"), "");
}

TEST_F(SongSearch, AFailedCurlIsAnErrorWithoutFallback) {
  fake_.add("curl");
  fake_.add("yt-dlp");
  // A failing curl is kept apart from an answer without hits: only the latter leads on to yt-dlp.
  fake_.status("curl", 28);
  auto hits = importer::search_songs("x", 5);
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), "iTunes search request failed");
  EXPECT_EQ(fake_.log("yt-dlp"), "");
}

TEST_F(SongSearch, NoCatalogueHitFallsBackToTheDownloadersSearch) {
  fake_.add("curl");
  // The single track has no artist, so the answer is valid but yields no hit, which is what starts
  // the fallback.
  fake_.output("curl", R"({"results":[{"trackName":"lonely"}]})");
  fake_.add("yt-dlp");
  fake_.output("yt-dlp",
               "a\tshort\t59.5\tc\tu1\n"
               "b\texact low\t60\tc\tu2\r\n"
               "c\tfour parts\t100\tc\n"
               "d\tno duration\tNA\tc\tu4\textra\n"
               "e\ttoo long\t600.5\tc\tu5\n"
               "f\texact high\t600\tc\tu6\n"
               "g\tbeyond the limit\t100\tc\tu7\n");
  // With a limit of 3 the listing asks for nine entries, so some can be dropped. 59.5 and 600.5
  // fall outside the window, 60 and 600 are inside it, and an unknown duration passes. Line c has
  // four columns and is skipped. The third hit, f, fills the limit before g is reached.
  auto hits = importer::search_songs("-rm Simon & Garfunkel", 3);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ(shown((*hits)[0]), "b|exact low|60.000000|c|u2|youtube");
  // Only the first four tabs split the line, so a further tab stays in the url.
  EXPECT_EQ(shown((*hits)[1]), "d|no duration|null|c|u4\textra|youtube");
  EXPECT_EQ(shown((*hits)[2]), "f|exact high|600.000000|c|u6|youtube");
  // The probe, then the listing with the query unencoded behind "--".
  EXPECT_EQ(fake_.log("yt-dlp"),
            "--version\n--\n--ignore-config\n--flat-playlist\n--no-download\n--print\n"
            "%(id)s\t%(title)s\t%(duration)s\t%(channel)s\t%(url)s\n--\nytsearch9:-rm Simon & Garfunkel song\n--\n");
}

TEST_F(SongSearch, MissingProgramsAndFailedListings) {
  fake_.add("curl");
  testsupport::ScopedEnv only_fakes("PATH", fake_.folder().string());
  auto missing = importer::search_songs("x", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "yt-dlp not found");
  fake_.add("yt-dlp");
  fake_.output("yt-dlp", "a\tt\t100\tc\tu\n");
  fake_.status("yt-dlp", 1);
  // A program that runs and exits with an error gives an empty list, and its printed line is
  // ignored. A program that cannot be started at all, as below, is an error.
  auto failed = importer::search_platform("yt-dlp", "x", "youtube");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->empty());
  auto absent = importer::search_platform("no-such-program-here", "x", "youtube");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "Search failed: No such file or directory");
}

TEST_F(SongSearch, WithoutCurlTheSystemsTextAlone) {
  // Neither program can be found now. The catalogue is asked first, so the message is about curl
  // and not about yt-dlp.
  testsupport::ScopedEnv only_fakes("PATH", fake_.folder().string());
  auto missing = importer::search_songs("x", 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "iTunes search failed: No such file or directory");
}

// The real curl against a loopback catalogue: a proxy named in the user's
// ~/.curlrc would take the request elsewhere (here: nowhere).
TEST_F(SongSearch, TheUsersCurlrcIsNotRead) {
  testsupport::HttpStub catalogue;
  catalogue.answer("/search", {200, "OK", R"({"results":[{"trackName":"A","artistName":"B"}]})", std::nullopt, false});
  std::filesystem::create_directories(config_.path() / "com.corvane.app");
  std::ofstream(config_.path() / "com.corvane.app" / "online.json")
      << R"({"catalogue_url":")" + catalogue.base() + R"("})";
  platform::ScopedTempDir home;
  std::ofstream(home.path() / ".curlrc") << "proxy = \"http://127.0.0.1:9\"\n";
  // curl also looks for .curlrc under XDG_CONFIG_HOME, which the fixture points at config_, so the
  // proxy is planted there as well as in the folder that HOME and CURL_HOME name.
  std::ofstream(config_.path() / ".curlrc") << "proxy = \"http://127.0.0.1:9\"\n";
  testsupport::ScopedEnv home_env("HOME", home.path().string());
  testsupport::ScopedEnv curl_home("CURL_HOME", home.path().string());
  auto hits = importer::search_songs("q", 1);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].channel, "B");
  EXPECT_EQ(catalogue.requests().size(), 1u);
}

TEST_F(SongSearch, TheCatalogueAddressIsASetting) {
  std::filesystem::create_directories(config_.path() / "com.corvane.app");
  std::ofstream(config_.path() / "com.corvane.app" / "online.json") << R"({"catalogue_url":"http://cat.local"})";
  fake_.add("curl");
  fake_.output("curl", R"({"results":[{"trackName":"A","artistName":"B"}]})");
  ASSERT_TRUE(importer::search_songs("q", 1));
  // The fragment ends in "q&", so the match covers the whole search term and not just its
  // beginning.
  EXPECT_NE(fake_.log("curl").find("http://cat.local/search?term=q&"), std::string::npos);
}

}  // namespace
