// The cover-art answer and the file-name titles of local imports.
#include <gtest/gtest.h>

#include "desktop/online/cover_art.h"
#include "desktop/online/file_title.h"

namespace {

namespace online = desktop::online;

TEST(CoverArt, TheFirstResultsArtworkInItsLargerForm) {
  EXPECT_EQ(online::artwork_from_answer(R"({"results":[{"artworkUrl100":"https://a/100x100/x100x100bb.jpg"},{}]})"),
            "https://a/300x300/x300x300bb.jpg");
  for (const char* none : {R"({"results":[]})", R"({"results":[{"artworkUrl100":5}]})", R"({"results":{}})", "<html>",
                           R"([{"artworkUrl100":"a"}])"}) {
    EXPECT_FALSE(online::artwork_from_answer(none)) << none;
  }
  EXPECT_EQ(online::artwork_request("https://cat", "A & B"),
            "https://cat/search?term=A+%26+B&media=music&entity=song&limit=1");
}

TEST(FileTitle, StemsWithBlanksForUnderscoresAndDashes) {
  EXPECT_EQ(online::file_title("/m/my_song-mix.wav", "Untitled"), "my song mix");
  EXPECT_EQ(online::file_title("/m/ Keep  Case_.tar.gz", "Untitled"), " Keep  Case .tar");
  EXPECT_EQ(online::file_title("/m/.hidden", "Untitled"), ".hidden");
  EXPECT_EQ(online::file_title("/m/\xff\xfe.wav", "Sample"), "Sample");
  EXPECT_EQ(online::file_title("/m/", "Untitled"), "Untitled");
}

}  // namespace
