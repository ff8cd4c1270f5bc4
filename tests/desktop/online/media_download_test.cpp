// Playlist listing and downloads through a stand-in yt-dlp: the argument
// vectors with the address behind "--", the progress records read from the
// error stream, and what the printed output makes of the answer.
#include "desktop/online/media_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/unique_fd.h"
#include "tests/support/fake_programs.h"
#include "tests/support/file_contents.h"
#include "tests/support/http_stub.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
namespace importer = desktop::online::importer;
using desktop::online::DownloadProgress;
using testsupport::file_contents;

TEST(YtdlpProgress, LinesAndTheirPercentages) {
  const struct {
    const char* line;
    std::optional<double> percent;
  } cases[] = {
      {"[download]   42.5% of 3.2MiB at 1MiB/s", 42.5},
      {"[download] Destination: /music/a50%b.mp3", std::nullopt},
      {"[download] Destination: /music/a 50%b.mp3", 50.0},
      {"[download] 100%", 100.0},
      {"[download]\u3000250%", 250.0},  // any Unicode blank splits; not clamped
      {"[info] 42%", std::nullopt},
      {"[download] no percent", std::nullopt},
      {"[download] %", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(importer::parse_ytdlp_progress(c.line), c.percent) << c.line;
}

class Download : public ::testing::Test {
 protected:
  // A yt-dlp whose metadata run prints meta, and whose download run makes
  // the files named in `made` (one a line) in the folder it runs in, each
  // holding its name and `content`, writes stderr_lines to its error
  // stream, prints out and exits with status.
  void ytdlp(const std::string& meta, const std::string& stderr_lines, const std::string& out, int status,
             const std::string& made = "", const std::string& content = "") {
    const auto d = fake_.folder().string();
    std::ofstream(fake_.folder() / "meta.txt") << meta;
    std::ofstream(fake_.folder() / "err.txt") << stderr_lines;
    std::ofstream(fake_.folder() / "dl.txt") << out;
    std::ofstream(fake_.folder() / "made.txt") << made;
    std::ofstream(fake_.folder() / "content.txt") << content;
    fake_.add("yt-dlp", "case \" $* \" in *' --version '*) exit 0;; *' -x '*) pwd > '" + d +
                            "/cwd.txt'; while IFS= read -r f; do { printf '%s ' \"$f\"; cat '" + d +
                            "/content.txt'; } > \"$f\"; done < '" + d + "/made.txt'; cat '" + d +
                            "/err.txt' >&2; cat '" + d + "/dl.txt'; exit " + std::to_string(status) +
                            ";; *' --print '*) cat '" + d + "/meta.txt'; exit 0;; esac");
  }
  std::vector<std::string> seen() const {
    std::vector<std::string> s;
    for (const auto& p : records_) s.push_back(p.status + " " + std::to_string(p.percent) + " " + p.eta);
    return s;
  }

  platform::ScopedTempDir dir_;
  testsupport::FakePrograms fake_;
  std::vector<DownloadProgress> records_;
  desktop::online::ProgressObserver observer_ =
      std::make_shared<std::function<void(DownloadProgress)>>([this](DownloadProgress p) { records_.push_back(p); });
};

TEST_F(Download, ASuccessfulDownloadReportsAndAnswersThePrintedPath) {
  ytdlp("My Song\n212.5\n", "[download]  42.5% of 1MiB\n[ExtractAudio] Destination: x.mp3\n",
        "/tmp/x/other\n[download] 100%\n/out/My Song.mp3 \n\n", 0);
  const std::string out = (dir_.path() / "new" / "folder").string();
  auto r = importer::download_search_result("https://www.youtube.com/watch?v=1", out, observer_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, "/out/My Song.mp3");
  EXPECT_EQ(r->title, "My Song");
  EXPECT_EQ(r->duration_secs, 212.5);
  EXPECT_EQ(r->source, "youtube");
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_EQ(seen(), (std::vector<std::string>{"downloading 0.000000 ", "downloading 42.500000 ",
                                              "converting 95.000000 Converting...", "downloading 100.000000 ",
                                              "done 100.000000 "}));
  // No user configuration, one item of an address that also names a list
  // or of a page with several media, progress lines asked for, and the
  // folder given apart from the name.
  EXPECT_EQ(
      fake_.log("yt-dlp"),
      "--version\n--\n--ignore-config\n--no-playlist\n--playlist-items\n1\n--print\n%(title)s\n%(duration)s\n"
      "--no-download\n--\nhttps://www.youtube.com/watch?v=1\n--\n"
      "--ignore-config\n--no-playlist\n--playlist-items\n1\n-x\n--audio-format\nmp3\n--audio-quality\n0\n--progress\n--"
      "newline\n"
      "-o\n%(title).200B [%(id)s].%(ext)s\n--print\nafter_move:filepath\n--\nhttps://www.youtube.com/watch?v=1\n--\n");
  // It ran in a private folder of its own inside out, gone afterwards.
  std::string cwd = file_contents(fake_.folder() / "cwd.txt");
  cwd.pop_back();  // pwd's line feed
  const fs::path ran = cwd;
  EXPECT_EQ(ran.parent_path(), fs::canonical(out));
  EXPECT_TRUE(ran.filename().string().starts_with(".download-")) << ran;
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(Download, ARelativePrintedPathLiesInTheFolder) {
  ytdlp("", "", "a [x].mp3\n", 0, "a [x].mp3\n");
  auto r = importer::download_search_result("u", dir_.path().string(), nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, (dir_.path() / "a [x].mp3").string());
  EXPECT_EQ(file_contents(r->path), "a [x].mp3 ");
}

// Two media of one title and one id (two addresses ending in song.mp3)
// make files of one name: each download keeps its own, numbered from the
// second on, and none replaces another's.
TEST_F(Download, ANameAlreadyTakenGetsANumber) {
  const fs::path out = dir_.path() / "imports";
  std::vector<std::string> paths;
  for (const char* content : {"first", "second", "third"}) {
    ytdlp("song\n", "", "song [song].mp3\n", 0, "song [song].mp3\n", content);
    auto r = importer::download_search_result("https://example.com/a/song.mp3", out.string(), nullptr);
    ASSERT_TRUE(r) << r.error();
    paths.push_back(r->path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{(out / "song [song].mp3").string(), (out / "song [song] (2).mp3").string(),
                                             (out / "song [song] (3).mp3").string()}));
  EXPECT_EQ(file_contents(paths[0]), "song [song].mp3 first");
  EXPECT_EQ(file_contents(paths[1]), "song [song].mp3 second");
  EXPECT_EQ(file_contents(paths[2]), "song [song].mp3 third");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++entries;
  EXPECT_EQ(entries, 3u);  // no private folder left
}

TEST_F(Download, ASearchExpressionWithoutMetadataIsStillDownloaded) {
  ytdlp("", "", "/out/a.mp3\n", 0);
  auto r = importer::download_search_result("ytsearch1:-a b official audio", dir_.path().string(), nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->title, "Unknown");
  EXPECT_FALSE(r->duration_secs);
  EXPECT_EQ(r->source, "url");
}

TEST_F(Download, FailuresAndTheirTexts) {
  // The downloader's last error line says why; it is cut as quoted text.
  const std::string long_line = "ERROR: " + std::string(400, 'x');
  const struct {
    std::string errors;
    std::string text;
  } failures[] = {
      {"WARNING: slow\nERROR: [generic] Unable to download webpage: Connection refused\n \n",
       "yt-dlp failed: ERROR: [generic] Unable to download webpage: Connection refused"},
      {long_line + "\n", "yt-dlp failed: " + long_line.substr(0, 300) + "\u2026"},
      {"", "yt-dlp failed"},
  };
  for (const auto& f : failures) {
    ytdlp("t\n", f.errors, "", 1);
    auto failed = importer::download_search_result("u", dir_.path().string(), observer_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), f.text);
    EXPECT_EQ(seen().back(), "downloading 0.000000 ");  // no "done"
  }

  ytdlp("t\n", "", " \n \n", 0);
  auto no_path = importer::download_search_result("u", dir_.path().string(), nullptr);
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error(), "Download completed but no output file path returned");

  const fs::path file = dir_.path() / "file";
  std::ofstream(file) << "x";
  auto no_dir = importer::download_search_result("u", (file / "sub").string(), nullptr);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().rfind("Failed to create directory " + (file / "sub").string() + ": ", 0), 0u);
}

TEST_F(Download, OnlyTheAnsweredFileStaysOfThoseItPrinted) {
  const fs::path out = dir_.path() / "imports";
  const fs::path outside = dir_.path() / "mine.mp3";
  fs::create_directories(out);
  for (const fs::path& f : {out / "earlier.mp3", outside}) std::ofstream(f) << "x";
  ytdlp("t\n", "", "first.mp3\n" + outside.string() + "\n[download] 100%\nsecond.mp3\n", 0,
        "first.mp3\nsecond.mp3\nsecond.mp3.part\n");
  auto r = importer::download_search_result("u", out.string(), nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, (out / "second.mp3").string());
  EXPECT_FALSE(fs::exists(out / "first.mp3"));
  EXPECT_TRUE(fs::exists(out / "second.mp3"));
  EXPECT_FALSE(fs::exists(out / "second.mp3.part"));
  EXPECT_TRUE(fs::exists(out / "earlier.mp3"));  // not this run's
  EXPECT_TRUE(fs::exists(outside));              // not in the folder
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST_F(Download, AFailedListingSaysWhy) {
  fake_.add("yt-dlp",
            "case \" $* \" in *' --version '*) exit 0;; esac; echo 'WARNING: w' >&2; "
            "echo 'ERROR: Unable to download webpage: Connection refused' >&2; exit 1");
  auto failed = importer::resolve_playlist("https://example.com/list");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Playlist listing failed: ERROR: Unable to download webpage: Connection refused");

  fake_.add("yt-dlp", "case \" $* \" in *' --version '*) exit 0;; esac; exit 1");
  EXPECT_EQ(importer::resolve_playlist("https://example.com/list").error(), "Playlist listing failed");
}

// A crash mid-download leaves its working folder behind.  Only folders of
// exactly that making go, and never one whose download still runs (it
// holds the folder's lock): not a user's file, link or folder of a
// similar name.
TEST(DownloadFolders, OnlyWorkingFoldersNoDownloadHoldsAreSwept) {
  const platform::ScopedTempDir dir;
  const fs::path out = dir.path();
  const fs::path user_folder = dir.path() / ".." / (dir.path().filename().string() + "-user");
  fs::create_directories(user_folder);
  std::ofstream(user_folder / "set.mp3") << "mine";
  enum Kind { kFolder, kFile, kLink };
  const struct {
    const char* name;
    Kind kind;
    bool swept;
  } cases[] = {
      {".download-a1B2c3", kFolder, true},   // left by a crash, with a partial file
      {".download-000000", kFolder, true},   // left empty
      {".download-live00", kFolder, false},  // its download still runs
      {".download-a1b2c", kFolder, false},   // five characters
      {".download-a1b2c3d", kFolder, false}, {".download-a1b2.3", kFolder, false},
      {"download-a1b2c3", kFolder, false},   {".Download-a1b2c3", kFolder, false},
      {".download-file00", kFile, false},    {".download-link00", kLink, false},  // to a user's folder
  };
  for (const auto& c : cases) {
    const fs::path path = out / c.name;
    if (c.kind == kFolder) {
      fs::create_directory(path);
      std::ofstream(path / "song [x].mp3.part") << "partial";
    } else if (c.kind == kFile) {
      std::ofstream(path) << "mine";
    } else {
      fs::create_directory_symlink(user_folder, path);
    }
  }
  const platform::UniqueFd live(::open((out / ".download-live00").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(live);
  ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);

  EXPECT_EQ(importer::sweep_download_folders(out), 2u);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(out / c.name)), c.swept) << c.name;
  EXPECT_EQ(file_contents(user_folder / "set.mp3"), "mine");
  EXPECT_EQ(file_contents(out / ".download-live00" / "song [x].mp3.part"), "partial");
  fs::remove_all(user_folder);

  EXPECT_EQ(importer::sweep_download_folders(out / "missing"), 0u);
}

// The next download sweeps what a crashed one left, and holds the lock of
// its own folder while the downloader runs, so that a sweep started by
// another download leaves it alone.
TEST_F(Download, TheNextDownloadSweepsAFolderLeftByACrashAndLocksItsOwn) {
  const fs::path out = dir_.path() / "imports";
  fs::create_directories(out / ".download-Zq81xk");
  std::ofstream(out / ".download-Zq81xk" / "lost [y].webm.part") << "partial";
  std::ofstream(out / "earlier [z].mp3") << "mine";
  const std::string d = fake_.folder().string();
  fake_.add("yt-dlp", "case \" $* \" in *' --version '*) exit 0;; *' -x '*) ls -a .. > '" + d +
                          "/siblings.txt'; flock -n . true; echo $? > '" + d +
                          "/lock.txt'; echo x > 'a [x].mp3'; echo 'a [x].mp3'; exit 0;; *' --print '*) echo t; exit "
                          "0;; esac");
  const auto r = importer::download_search_result("u", out.string(), nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(file_contents(fake_.folder() / "siblings.txt").find(".download-Zq81xk"), std::string::npos);
  EXPECT_EQ(file_contents(fake_.folder() / "lock.txt"), "1\n");  // flock -n: held by another
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"a [x].mp3", "earlier [z].mp3"}));
}

TEST_F(Download, WithoutTheDownloaderNothingRuns) {
  testsupport::ScopedEnv only_fakes("PATH", fake_.folder().string());
  EXPECT_EQ(importer::download_search_result("u", dir_.path().string(), observer_).error(),
            desktop::online::kYtdlpMissing);
  EXPECT_EQ(importer::resolve_playlist("u").error(), desktop::online::kYtdlpMissing);
  EXPECT_TRUE(records_.empty());
}

TEST_F(Download, AProgramThatCannotStartIsAnsweredWithTheSystemsText) {
  // Found by the probe, but the download run cannot start: a folder that
  // vanishes between the two is the child's missing working directory.
  ytdlp("t\n", "", "", 0);
  const fs::path gone = dir_.path() / "gone";
  fake_.add("yt-dlp", "case \" $* \" in *' --print '*) rmdir '" + gone.string() + "';; esac");
  auto r = importer::download_search_result("u", gone.string(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to start yt-dlp: No such file or directory");
}

TEST_F(Download, PlaylistSourceWords) {
  fake_.add("yt-dlp");
  fake_.output("yt-dlp", "i\tt\t1\tc\tu\n");
  for (const auto& [url, source] :
       std::vector<std::pair<std::string, std::string>>{{"https://open.spotify.com/x?soundcloud", "spotify"},
                                                        {"https://soundcloud.com/set", "soundcloud"},
                                                        {"-https://example.com/list", "youtube"}}) {
    auto hits = importer::resolve_playlist(url);
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].source, source) << url;
    EXPECT_NE(fake_.log("yt-dlp").find("--\n" + url + "\n--\n"), std::string::npos);
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;
namespace importer = desktop::online::importer;
using desktop::online::DownloadProgress;
using testsupport::StubAnswer;

std::string repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// The real downloader against a loopback server: pages whose title and
// one audio element it reads, and the audio itself, a generated song.
// Skipped where yt-dlp is not installed.
class RealDownloader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!importer::find_ytdlp()) GTEST_SKIP() << "yt-dlp is not installed";
    testsupport::SongSpec spec;
    spec.seconds = 4.0;
    spec.first_beat = 0.3;
    const fs::path wav = home_.path() / "song.wav";
    testsupport::write_float_wav(wav, testsupport::make_song(spec));
    song_ = testsupport::file_contents(wav);
    stub_.answer("/song.wav", StubAnswer{200, "OK", song_});
  }
  // A page at /<name>.html titled title, playing /song.wav.
  std::string page(const std::string& name, const std::string& title) {
    stub_.answer("/" + name + ".html", StubAnswer{200, "OK",
                                                  "<html><head><meta charset=\"utf-8\"><title>" + title +
                                                      "</title></head><body><audio src=\"/song.wav\">"
                                                      "</audio></body></html>"});
    return stub_.base() + "/" + name + ".html";
  }

  platform::ScopedTempDir home_;
  // No configuration of the user's is read unless a test writes one here.
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (home_.path() / "config").string()};
  testsupport::ScopedEnv home_env_{"HOME", home_.path().string()};
  testsupport::HttpStub stub_;
  std::string song_;
};

TEST_F(RealDownloader, TwoSongsOfOneTitleGetFilesOfTheirOwn) {
  const fs::path out = home_.path() / "imports";
  const auto first = importer::download_search_result(page("one", "Same Song"), out.string(), nullptr);
  const auto second = importer::download_search_result(page("two", "Same Song"), out.string(), nullptr);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->path, second->path);
  EXPECT_NE(fs::path(first->path).filename().string().find("[one"), std::string::npos) << first->path;
  EXPECT_NE(fs::path(second->path).filename().string().find("[two"), std::string::npos) << second->path;
  for (const auto& r : {*first, *second}) {
    EXPECT_EQ(fs::path(r.path).parent_path(), out);
    EXPECT_GT(fs::file_size(r.path), 1000u) << r.path;
  }
}

TEST_F(RealDownloader, TwoMediaOfOneTitleAndIdGetFilesOfTheirOwn) {
  // Two addresses ending in song.wav: the downloader names both "song"
  // with the id "song".
  const fs::path out = home_.path() / "imports";
  stub_.answer("/a/song.wav", StubAnswer{200, "OK", song_});
  stub_.answer("/b/song.wav", StubAnswer{200, "OK", song_});
  const auto first = importer::download_search_result(stub_.base() + "/a/song.wav", out.string(), nullptr);
  const auto second = importer::download_search_result(stub_.base() + "/b/song.wav", out.string(), nullptr);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->path, second->path);
  for (const auto& r : {*first, *second}) {
    EXPECT_EQ(fs::path(r.path).parent_path(), out);
    EXPECT_GT(fs::file_size(r.path), 1000u) << r.path;
  }
}

TEST_F(RealDownloader, ALongTitleOrASlashStillMakesOneFileInTheFolder) {
  const fs::path out = home_.path() / "imports";
  for (const std::string& title : {std::string(300, 'x'), std::string("AC/DC - ../Back"), repeated("\u00e9", 120)}) {
    const auto r = importer::download_search_result(page("long", title), out.string(), nullptr);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fs::path(r->path).parent_path(), out) << r->path;
    EXPECT_LE(fs::path(r->path).filename().string().size(), 255u);
    EXPECT_TRUE(fs::is_regular_file(r->path)) << r->path;
  }
}

TEST_F(RealDownloader, TemplateSignsInTheFolderStayLiteral) {
  const fs::path out = home_.path() / "50%%off x%(id)s $HOME" / "imports";
  const auto r = importer::download_search_result(page("one", "Song"), out.string(), nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::path(r->path).parent_path(), out);
  EXPECT_TRUE(fs::is_regular_file(r->path)) << r->path;
}

TEST_F(RealDownloader, ASlowFileReportsItsProgressAsItComes) {
  stub_.answer("/song.wav", StubAnswer{.body = song_, .piece_bytes = 64 * 1024, .pause_ms = 20});
  std::vector<double> percents;
  auto observer = std::make_shared<std::function<void(DownloadProgress)>>([&](DownloadProgress p) {
    if (p.status == "downloading") percents.push_back(p.percent);
  });
  const auto r = importer::download_search_result(page("one", "Song"), (home_.path() / "imports").string(), observer);
  ASSERT_TRUE(r) << r.error();
  ASSERT_GT(percents.size(), 2u);
  EXPECT_EQ(percents.front(), 0.0);
  EXPECT_TRUE(std::ranges::any_of(percents, [](double p) { return p > 0.0 && p < 100.0; }));
  EXPECT_TRUE(std::ranges::is_sorted(percents));
}

TEST_F(RealDownloader, FailuresCarryTheDownloadersReason) {
  // A port that nobody listens on: the page can then say "offline".
  const std::string closed = "http://127.0.0.1:1/list.html";
  const auto listed = importer::resolve_playlist(closed);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("Playlist listing failed: ERROR: ")) << listed.error();
  EXPECT_NE(listed.error().find("Connection refused"), std::string::npos) << listed.error();

  const auto fetched = importer::download_search_result(closed, (home_.path() / "imports").string(), nullptr);
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().starts_with("yt-dlp failed: ERROR: ")) << fetched.error();
  EXPECT_NE(fetched.error().find("Connection refused"), std::string::npos) << fetched.error();
}

TEST_F(RealDownloader, TheUsersOwnConfigurationIsNotRead) {
  // An archive would make the second download print no path; an --exec
  // would run a command of the configuration's choosing.
  const fs::path marker = home_.path() / "ran";
  fs::create_directories(home_.path() / "config" / "yt-dlp");
  std::ofstream(home_.path() / "config" / "yt-dlp" / "config")
      << "--download-archive " << (home_.path() / "archive.txt").string() << "\n--exec \"touch " << marker.string()
      << "\"\n";
  const std::string url = page("one", "Song");
  for (int i = 0; i < 2; ++i) {
    const auto r = importer::download_search_result(url, (home_.path() / "imports").string(), nullptr);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(home_.path() / "archive.txt"));
}

}  // namespace
