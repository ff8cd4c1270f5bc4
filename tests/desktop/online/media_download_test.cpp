// Playlist listing and downloads through a stand-in yt-dlp: the argument
// vectors with the address behind "--", the progress records read from the
// error stream, and what the printed output makes of the answer.
#include "desktop/online/media_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dirs.h"
#include "tests/support/fake_programs.h"

namespace {

namespace fs = std::filesystem;
namespace importer = desktop::online::importer;
using desktop::online::DownloadProgress;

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
  // A yt-dlp whose metadata run prints meta, and whose download run writes
  // stderr_lines to its error stream, prints out and exits with status.
  void ytdlp(const std::string& meta, const std::string& stderr_lines, const std::string& out, int status) {
    const auto d = fake_.folder().string();
    std::ofstream(fake_.folder() / "meta.txt") << meta;
    std::ofstream(fake_.folder() / "err.txt") << stderr_lines;
    std::ofstream(fake_.folder() / "dl.txt") << out;
    fake_.add("yt-dlp", "case \"$1\" in --version) exit 0;; --print) cat '" + d + "/meta.txt'; exit 0;; -x) cat '" +
                            d + "/err.txt' >&2; cat '" + d + "/dl.txt'; exit " + std::to_string(status) + ";; esac");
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
  ytdlp("My Song\n212.5\n", "[download]  42.5% of 1MiB\n[ExtractAudio] Destination: x.mp3\n[download] 100%\n",
        "/tmp/x/other\n/out/My Song.mp3 \n", 0);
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
  EXPECT_EQ(fake_.log("yt-dlp"),
            "--version\n--\n--print\n%(title)s\n%(duration)s\n--no-download\n--\nhttps://www.youtube.com/watch?v=1\n--\n"
            "-x\n--audio-format\nmp3\n--audio-quality\n0\n-o\n" + out +
                "/%(title)s.%(ext)s\n--print\nafter_move:filepath\n--\nhttps://www.youtube.com/watch?v=1\n--\n");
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
  ytdlp("t\n", "ERROR: one\nERROR: two\n", "", 1);
  auto failed = importer::download_search_result("u", dir_.path().string(), observer_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "yt-dlp failed: ERROR: one\nERROR: two\n");
  EXPECT_EQ(seen().back(), "downloading 0.000000 ");  // no "done"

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

TEST_F(Download, WithoutTheDownloaderNothingRuns) {
  testsupport::ScopedEnv only_fakes("PATH", fake_.folder().string());
  EXPECT_EQ(importer::download_search_result("u", dir_.path().string(), observer_).error(), desktop::online::kYtdlpMissing);
  EXPECT_EQ(importer::resolve_playlist("u").error(), desktop::online::kYtdlpMissing);
  EXPECT_TRUE(records_.empty());
}

TEST_F(Download, PlaylistSourceWords) {
  fake_.add("yt-dlp");
  fake_.output("yt-dlp", "i\tt\t1\tc\tu\n");
  for (const auto& [url, source] : std::vector<std::pair<std::string, std::string>>{
           {"https://open.spotify.com/x?soundcloud", "spotify"},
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
