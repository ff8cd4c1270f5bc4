// The search and import commands through the table, with stand-in
// programs, generated songs and a local catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/commands/imports_dir.h"
#include "desktop/online/song_search.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/fake_programs.h"
#include "tests/support/file_contents.h"
#include "tests/support/http_stub.h"
#include "tests/support/library_db.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"

namespace {

using commandtest::call;
using commandtest::shown;

class ImportCommands : public ::testing::Test {
 protected:
  platform::ScopedTempDir dir_;
  // The folder is declared first because both variables take its path while the members are being
  // initialised. Destruction runs the other way, so the variables go before the folder does.
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().string()};
  testsupport::ScopedEnv data_{"XDG_DATA_HOME", dir_.path().string()};
  testsupport::FakePrograms fake_;
  // Searching and listing need no library, so the host gets none.
  desktop::commands::CommandHost host_{std::nullopt};
};

TEST_F(ImportCommands, SearchSongsAnswersSearchResultInfos) {
  fake_.add("curl");
  // The reply gives no track length, hence the null duration below. The view address becomes the
  // id, while the url is a downloader search put together from title and artist.
  fake_.output("curl", R"({"results":[{"trackName":"A","artistName":"B","trackViewUrl":"v"}]})");
  EXPECT_EQ(
      shown(call(host_, "search_songs", R"({"query":"a b","maxResults":null})")),
      R"([{"id":"v","title":"A — B","duration_secs":null,"channel":"B","url":"ytsearch1:A B official audio","source":"apple_music"}])");
  // A null maxResults asks for 5. The newline in the searched text ends the number, so a limit of
  // 50 would not match.
  EXPECT_NE(fake_.log("curl").find("&limit=5\n"), std::string::npos);
  // A negative count is refused as an argument. Looking from position 0 with rfind checks the
  // beginning only, leaving the rest of the wording free.
  EXPECT_EQ(
      shown(call(host_, "search_songs", R"({"query":"a","maxResults":-1})")).rfind("err: invalid args `maxResults`", 0),
      0u);
}

TEST_F(ImportCommands, ResolvePlaylistAnswersTheListedEntries) {
  fake_.add("yt-dlp");
  // One line per entry, with tab-separated id, title, seconds, channel and address. The second
  // entry's NA stands for an unknown length and must come out as null, not as 0 or an error.
  fake_.output("yt-dlp", "i1\tOne\t61.5\tch\thttps://s/1\ni2\tTwo\tNA\tch\thttps://s/2\n");
  // The entries' own addresses do not mention soundcloud, so their source word has to come from
  // elsewhere, here the playlist's address.
  EXPECT_EQ(
      shown(call(host_, "resolve_playlist", R"({"url":"https://soundcloud.com/x/sets/y"})")),
      R"([{"id":"i1","title":"One","duration_secs":61.5,"channel":"ch","url":"https://s/1","source":"soundcloud"},)"
      R"({"id":"i2","title":"Two","duration_secs":null,"channel":"ch","url":"https://s/2","source":"soundcloud"}])");
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using platform::json::Json;

class LocalImports : public ::testing::Test {
 protected:
  // The file name matters to callers, because the import commands derive the title from it. The
  // tempo is fixed at 124 so that an analysis has a known value to find.
  fs::path song(const std::string& name, double seconds = 12.0) {
    const fs::path path = db_.dir() / name;
    testsupport::SongSpec spec;
    spec.seconds = seconds;
    spec.bpm = 124.0;
    testsupport::write_float_wav(path, testsupport::make_song(spec));
    return path;
  }
  // The rows are read afresh at each call, which lets a test poll for a change made after a
  // command has answered.
  std::vector<desktop::LibrarySong> songs() { return *db_.library().list_songs(); }

  // Must stay ahead of host_, whose initialiser asks it for the library and which must be gone
  // before the library is.
  testsupport::LibraryDb db_;
  desktop::commands::CommandHost host_{db_.library()};
};

TEST_F(LocalImports, QuickImportAnalysesAndAddsUnderTheFileTitle) {
  const fs::path path = song("my_song-mix.wav");
  auto a = call(host_, "quick_import", R"({"path":")" + path.string() + R"("})");
  ASSERT_TRUE(a) << a.error();
  // The extension is dropped and both the underscore and the hyphen become spaces.
  EXPECT_EQ((*a)["title"], "my song mix");
  // The tempo is estimated from the audio and gets a tolerance of one beat per minute; the length
  // must be exact.
  EXPECT_NEAR((*a)["bpm"].get<double>(), 124.0, 1.0);
  EXPECT_DOUBLE_EQ((*a)["duration_secs"].get<double>(), 12.0);
  // Looks at the dumped text because key order is part of the check: song_id has to come first.
  EXPECT_EQ(platform::json::dump(*a).rfind(R"({"song_id":)", 0), 0u);
  const auto rows = songs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, (*a)["song_id"].get<std::int64_t>());
  EXPECT_EQ(rows[0].source, "drag_import");
}

TEST_F(LocalImports, ImportErrors) {
  const std::string missing = (db_.dir() / "nothing.wav").string();
  EXPECT_EQ(shown(call(host_, "quick_import", R"({"path":")" + missing + R"("})")), "err: file not found: " + missing);
  EXPECT_EQ(shown(call(host_, "import_sample_to_library", R"({"path":")" + missing + R"("})")),
            "err: file not found: " + missing);
  // A folder exists, so it gets past the "file not found" check and fails one step later, in the
  // analysis.
  EXPECT_EQ(
      shown(call(host_, "quick_import", R"({"path":")" + db_.dir().string() + R"("})")).rfind("err: analyze: ", 0), 0u);
  // The file that failed is named, for a drop of several files.
  const fs::path notes = db_.dir() / "liner notes.ogg";
  std::ofstream(notes) << "not audio at all";
  EXPECT_EQ(shown(call(host_, "quick_import", R"({"path":")" + notes.string() + R"("})")),
            "err: analyze: liner notes.ogg: unsupported format or no audio tracks found");
  // The same folder fails under another word here, since this command decodes without analysing.
  EXPECT_EQ(shown(call(host_, "import_sample_to_library", R"({"path":")" + db_.dir().string() + R"("})"))
                .rfind("err: decode: ", 0),
            0u);
  desktop::commands::CommandHost no_library(std::nullopt);
  // A sound file, so that the absent library is the only thing left to fail on.
  const fs::path path = song("a.wav", 3.0);
  EXPECT_EQ(shown(call(no_library, "quick_import", R"({"path":")" + path.string() + R"("})")),
            "err: Library not initialized");
  EXPECT_TRUE(songs().empty());
}

TEST_F(LocalImports, ASampleIsOnlyDecoded) {
  const fs::path path = song("pad-loop.wav", 10.0);
  auto id = call(host_, "import_sample_to_library", R"({"path":")" + path.string() + R"("})");
  ASSERT_TRUE(id) << id.error();
  const auto rows = songs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id->get<std::int64_t>());
  EXPECT_EQ(rows[0].title, "pad loop");
  EXPECT_DOUBLE_EQ(rows[0].duration_secs, 10.0);
  EXPECT_EQ(rows[0].channels, 2u);
  EXPECT_EQ(rows[0].source, "sample");
}

// A download through a stand-in yt-dlp that "downloads" a prepared song:
// the file is analysed and added with the address's source word, progress
// goes out as events, and the cover art arrives later from the catalogue.
class SongDownload : public LocalImports {
 protected:
  void SetUp() override {
    fs::create_directories(config_.path() / "com.corvane.app");
    // Written before any command runs, so that the cover art lookup goes to the stub. The base
    // class makes host_ before this class sets its variables, so the commands have to look up
    // their folders when they run.
    std::ofstream(config_.path() / "com.corvane.app" / "online.json")
        << R"({"catalogue_url":")" + stub_.base() + R"("})";
    stub_.answer("/search",
                 {200, "OK", R"({"results":[{"artworkUrl100":"https://art/100x100bb.jpg"}]})", std::nullopt, false});
  }
  // The script downloads nothing: a call with -x prints one progress line and the path of a file
  // that already exists, and a call with --print gives the title and a length of 95 seconds. The
  // spaces around $* let an option match as a whole word even at either end of the arguments. The
  // path sits between single quotes in the script, so it must not contain one.
  void downloader_prints(const fs::path& file) {
    fake_.add("yt-dlp", "case \" $* \" in *' -x '*) echo '[download]  50.0%'; printf '%s\\n' '" + file.string() +
                            "'; exit 0;; *' --print '*) printf 'Fetched Song\\n95\\n'; exit 0;; esac");
  }
  // Blocks until the command answers, which keeps the promise captured by reference alive for the
  // callback. Events are collected in events_ under the mutex, as they may arrive on another
  // thread.
  desktop::commands::Answer download(const std::string& url) {
    std::promise<desktop::commands::Answer> answered;
    auto answer = answered.get_future();
    desktop::commands::dispatch_command(
        host_, "download_song", Json{{"url", url}}.dump(),
        [&](desktop::commands::Answer a) { answered.set_value(std::move(a)); },
        [this](std::string_view name, const Json& payload) {
          std::lock_guard lock(mutex_);
          events_.push_back(std::string(name) + " " + platform::json::dump(payload));
        });
    return answer.get();
  }

  platform::ScopedTempDir config_;
  testsupport::ScopedEnv config_env_{"XDG_CONFIG_HOME", config_.path().string()};
  testsupport::ScopedEnv data_env_{"XDG_DATA_HOME", config_.path().string()};
  testsupport::HttpStub stub_;
  testsupport::FakePrograms fake_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(SongDownload, TheDownloadedSongIsAddedAndGetsItsCoverArt) {
  const fs::path file = song("fetched.wav");
  downloader_prints(file);
  // The 95 seconds are what the downloader stated; the file itself lasts 12.
  EXPECT_EQ(shown(download("https://soundcloud.com/a/b")),
            R"({"path":")" + file.string() + R"(","title":"Fetched Song","duration_secs":95.0,"source":"soundcloud"})");
  // The first and last events come from the command itself, and the middle one from the printed
  // 50.0% line, which names no speed or remaining time.
  EXPECT_EQ(events_,
            (std::vector<std::string>{R"(import-progress {"percent":0.0,"speed":"","eta":"","status":"downloading"})",
                                      R"(import-progress {"percent":50.0,"speed":"","eta":"","status":"downloading"})",
                                      R"(import-progress {"percent":100.0,"speed":"","eta":"","status":"done"})"}));
  ASSERT_EQ(songs().size(), 1u);
  EXPECT_EQ(songs()[0].title, "Fetched Song");
  EXPECT_EQ(songs()[0].source, "soundcloud");
  // The answer does not wait for the cover art, so the row is polled for up to 100 times 50 ms,
  // about five seconds.
  for (int i = 0; i < 100 && songs()[0].artwork_url.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The catalogue offered the 100x100 picture; the stored address asks for 300x300.
  EXPECT_EQ(songs()[0].artwork_url, "https://art/300x300bb.jpg");
  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/search?term=Fetched+Song&media=music&entity=song&limit=1");
  EXPECT_TRUE(fs::is_directory(config_.path() / "com.corvane.app" / "imports"));
}

// The real downloader against the loopback server: two pages of one title
// become two songs of their own, each with its own file.
TEST_F(SongDownload, TwoSongsOfOneTitleStayTwoSongs) {
  if (!desktop::online::importer::find_ytdlp()) GTEST_SKIP() << "yt-dlp is not installed";
  // Both pages play this same audio, so neither title nor content tells the songs apart.
  stub_.answer("/song.wav", {200, "OK", testsupport::file_contents(song("served.wav")), std::nullopt, false});
  for (const char* page : {"/one.html", "/two.html"}) {
    stub_.answer(
        page, {200, "OK", "<html><head><title>Same</title></head><body><audio src=\"/song.wav\"></audio></body></html>",
               std::nullopt, false});
    auto a = download(stub_.base() + page);
    ASSERT_TRUE(a) << a.error();
  }
  const auto added = songs();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NE(added[0].id, added[1].id);
  // With a shared path the second download would have taken the place of the first one's file.
  EXPECT_NE(added[0].path, added[1].path);
  for (const auto& s : added) EXPECT_TRUE(fs::is_regular_file(s.path)) << s.path;
}

TEST_F(SongDownload, DownloadsGoToTheImportsFolderOfTheDataDir) {
  const auto dir = desktop::commands::get_imports_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, (config_.path() / "com.corvane.app" / "imports").string());
  EXPECT_FALSE(fs::exists(*dir));  // made by the download
}

// Two addresses ending in song.wav share the title and the media id the
// downloader gives them, and still become two songs with files of their own.
TEST_F(SongDownload, TwoSongsOfOneTitleAndMediaIdStayTwoSongs) {
  if (!desktop::online::importer::find_ytdlp()) GTEST_SKIP() << "yt-dlp is not installed";
  const std::string audio = testsupport::file_contents(song("served.wav"));
  for (const char* address : {"/a/song.wav", "/b/song.wav"}) {
    stub_.answer(address, {200, "OK", audio, std::nullopt, false});
    auto a = download(stub_.base() + address);
    ASSERT_TRUE(a) << a.error();
  }
  const auto added = songs();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NE(added[0].path, added[1].path);
  for (const auto& s : added) EXPECT_TRUE(fs::is_regular_file(s.path)) << s.path;
}

// A page with two audio files is one song: one file in the imports folder,
// one row, and no second file left behind that no song names.
TEST_F(SongDownload, APageOfTwoMediaIsOneSongAndOneFile) {
  if (!desktop::online::importer::find_ytdlp()) GTEST_SKIP() << "yt-dlp is not installed";
  const std::string audio = testsupport::file_contents(song("served.wav"));
  stub_.answer("/first.wav", {200, "OK", audio, std::nullopt, false});
  stub_.answer("/second.wav", {200, "OK", audio, std::nullopt, false});
  stub_.answer("/two.html", {200, "OK",
                             "<html><head><title>Two</title></head><body><audio src=\"/first.wav\"></audio>"
                             "<audio src=\"/second.wav\"></audio></body></html>",
                             std::nullopt, false});
  auto a = download(stub_.base() + "/two.html");
  ASSERT_TRUE(a) << a.error();
  const auto added = songs();
  ASSERT_EQ(added.size(), 1u);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(config_.path() / "com.corvane.app" / "imports")) {
    files.push_back(entry.path());
  }
  // Comparing the whole listing also catches leftovers, such as a partial download beside the
  // song.
  EXPECT_EQ(files, std::vector<fs::path>{fs::path(added[0].path)});
  // The second file must not be requested at all; fetching it and deleting it afterwards would
  // fail here.
  for (const auto& request : stub_.requests()) EXPECT_NE(request.target, "/second.wav") << "the second was fetched";
}

// The page counts a song as imported when download_song answers without an
// error, so a song that did not reach the library is answered as an error.
TEST_F(SongDownload, ASongThatIsNotAddedIsAnError) {
  const fs::path file = db_.dir() / "broken.mp3";
  std::ofstream(file) << "not audio";
  downloader_prints(file);
  auto a = download("ytsearch1:x");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().rfind("analyze: ", 0), 0u) << a.error();
  EXPECT_TRUE(songs().empty());
  // No song was added, so there is nothing to look up cover art for.
  EXPECT_TRUE(stub_.requests().empty());

  // Now the download and the audio are good, which leaves the missing library as the only cause of
  // the error.
  downloader_prints(song("fetched.wav"));
  desktop::commands::CommandHost no_library{std::nullopt};
  auto unadded = call(no_library, "download_song", R"({"url":"ytsearch1:x"})");
  ASSERT_FALSE(unadded);
  EXPECT_EQ(unadded.error(), "Library not initialized");
}

}  // namespace
