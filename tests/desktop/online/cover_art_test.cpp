// The cover-art answer and the file-name titles of local imports.
#include <gtest/gtest.h>

#include "desktop/online/cover_art.h"
#include "desktop/online/file_title.h"

#include <filesystem>
#include <fstream>

#include "platform/dirs.h"
#include "tests/support/http_stub.h"
#include "tests/support/scoped_env.h"

namespace {

namespace online = desktop::online;

TEST(CoverArt, TheFirstResultsArtworkInItsLargerForm) {
  // Both places that name the size change, in the folder and in the file name, and the empty
  // second result is ignored.
  EXPECT_EQ(online::artwork_from_answer(R"({"results":[{"artworkUrl100":"https://a/100x100/x100x100bb.jpg"},{}]})"),
            "https://a/300x300/x300x300bb.jpg");
  // In turn: no result, an address that is not a string, results that are not an array, no JSON at
  // all, and an array at the root.
  for (const char* none : {R"({"results":[]})", R"({"results":[{"artworkUrl100":5}]})", R"({"results":{}})", "<html>",
                           R"([{"artworkUrl100":"a"}])"}) {
    EXPECT_FALSE(online::artwork_from_answer(none)) << none;
  }
  // The ampersand must be escaped, or the term would end at "A " and the rest would read as
  // another parameter.
  EXPECT_EQ(online::artwork_request("https://cat", "A & B"),
            "https://cat/search?term=A+%26+B&media=music&entity=song&limit=1");
}

// A catalogue that stalls after its head gives no artwork, at the
// low-speed limit (one second here) rather than never.
TEST(CoverArt, AStalledCatalogueGivesNoArtwork) {
  testsupport::HttpStub catalogue;
  // Blanks after the value are legal JSON, so the whole body would give artwork; the missing
  // result comes from the stall.
  catalogue.answer("/search",
                   testsupport::StubAnswer{
                       .body = R"({"results":[{"artworkUrl100":"https://a/100x100.jpg"}]})" + std::string(5000, ' '),
                       .stall_after = 20});
  platform::ScopedTempDir dir;
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  std::filesystem::create_directories(dir.path() / "com.corvane.app");
  std::ofstream(dir.path() / "com.corvane.app" / "online.json") << R"({"catalogue_url":")" + catalogue.base() + R"("})";
  EXPECT_FALSE(online::fetch_itunes_artwork("t", {1024, 1}));
  // The same address and limits now succeed, which shows that the settings file was read and that
  // only the stall made the first call fail.
  catalogue.answer("/search",
                   testsupport::StubAnswer{200, "OK", R"({"results":[{"artworkUrl100":"https://a/100x100.jpg"}]})"});
  EXPECT_EQ(online::fetch_itunes_artwork("t", {1024, 1}), "https://a/300x300.jpg");
}

TEST(FileTitle, StemsWithBlanksForUnderscoresAndDashes) {
  EXPECT_EQ(online::file_title("/m/my_song-mix.wav", "Untitled"), "my song mix");
  // Only the last extension goes, so ".tar" stays, and leading or doubled blanks are not trimmed.
  EXPECT_EQ(online::file_title("/m/ Keep  Case_.tar.gz", "Untitled"), " Keep  Case .tar");
  EXPECT_EQ(online::file_title("/m/.hidden", "Untitled"), ".hidden");
  // A stem that is not valid UTF-8, like a path without a file name below, gives the fallback
  // title.
  EXPECT_EQ(online::file_title("/m/\xff\xfe.wav", "Sample"), "Sample");
  EXPECT_EQ(online::file_title("/m/", "Untitled"), "Untitled");
}

}  // namespace
