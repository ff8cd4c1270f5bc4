/*
 * Drives a watch folder by hand, one pass at a time, against a temporary folder and a library
 * file, and checks what reaches the library and the diagnostic text. A typical test calls prime()
 * to take note of what is already there, puts files in place, then calls pass() as often as the
 * case needs. A new file has to look the same on two passes running before it is imported, so the
 * number of passes is part of what each test states. Results are read back by opening the library
 * again and by searching the collected text.
 */
#include "desktop/app/watch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/library/library.h"
#include "platform/dirs.h"
#include "tests/support/file_faults.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;

class WatchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path() / "watch";
    fs::create_directory(folder_);
    db_ = (dir_.path() / "library.db").string();
    // Creates the library before any watcher uses it. A failed assertion here keeps the test body
    // from running.
    ASSERT_TRUE(desktop::SongLibrary::open(db_));
  }

  // The content is a float WAV whatever extension the path has, so names such as "a.ogg" are told
  // apart by the name alone.
  void write_song(const fs::path& path, double seconds = 4.0) {
    testsupport::SongSpec spec;
    spec.seconds = seconds;
    testsupport::write_float_wav(path, testsupport::make_song(spec));
  }

  // A failed listing is recorded as a test failure and gives an empty list, so a test that expects
  // no songs cannot pass because of it.
  std::vector<desktop::LibrarySong> songs() {
    auto lib = desktop::SongLibrary::open(db_);
    auto list = lib->list_songs();
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<desktop::LibrarySong>{};
  }

  // Declared first and so destroyed last: the paths below lie inside this directory.
  platform::ScopedTempDir dir_;
  fs::path folder_;
  std::string db_;
  std::ostringstream diag_;
};

TEST_F(WatchFolderTest, NewFileIsImportedOnceItHoldsStill) {
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  write_song(folder_ / "First Song.WAV");
  w.pass();
  EXPECT_TRUE(songs().empty()) << "a file seen for the first time may still be growing";
  w.pass();
  const auto s = songs();
  ASSERT_EQ(s.size(), 1u);
  // The title is the file name without its extension, and the upper-case ".WAV" is accepted.
  EXPECT_EQ(s[0].title, "First Song");
  EXPECT_EQ(s[0].source, "watch_folder");
  EXPECT_EQ(s[0].path, (folder_ / "First Song.WAV").string());
  EXPECT_NE(diag_.str().find("[Corvane] Watch folder: new file detected: " + (folder_ / "First Song.WAV").string()),
            std::string::npos);
  EXPECT_NE(diag_.str().find("[Corvane] Watch folder: added First Song to library\n"), std::string::npos);
  // A file already imported must not be added again by a later pass.
  w.pass();
  EXPECT_EQ(songs().size(), 1u);
}

TEST_F(WatchFolderTest, FileStillBeingWrittenWaitsForTheNextPass) {
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  const fs::path path = folder_ / "growing.wav";
  write_song(path);
  w.pass();
  { std::ofstream(path, std::ios::app) << std::string(4096, '\0'); }
  // The 4096 bytes added since the last pass make the file count as seen for the first time again;
  // the next pass finds it unchanged and imports it.
  w.pass();
  EXPECT_TRUE(songs().empty());
  w.pass();
  EXPECT_EQ(songs().size(), 1u);
}

TEST_F(WatchFolderTest, FilesPresentAtStartAreNeverImported) {
  write_song(folder_ / "old.wav");
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  w.pass();
  w.pass();
  { std::ofstream(folder_ / "old.wav", std::ios::app) << "x"; }
  // Even a change to a file that prime() saw does not make it new, however many passes follow.
  w.pass();
  w.pass();
  EXPECT_TRUE(songs().empty());
  EXPECT_EQ(diag_.str(), "");
}

TEST_F(WatchFolderTest, OnlyAcceptedExtensionsAreLookedAt) {
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  for (const char* name : {"a.ogg", "b.aiff", "c.m4b", "noext", ".wav"}) write_song(folder_ / name, 1.0);
  w.pass();
  w.pass();
  EXPECT_TRUE(songs().empty());
  EXPECT_EQ(diag_.str(), "");
  EXPECT_TRUE(desktop::is_watched_audio_name("x.Mp3"));
  EXPECT_TRUE(desktop::is_watched_audio_name("x.FLAC"));
  EXPECT_FALSE(desktop::is_watched_audio_name("x.mp3.part"));
}

TEST_F(WatchFolderTest, FailuresAreReportedOnceAndNotRetried) {
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  { std::ofstream(folder_ / "notes.mp3") << "this is not audio\n"; }
  fs::create_directory(folder_ / "album.wav");
  // The first pass sees the two entries, the second tries them, and the other two would show a
  // retry.
  for (int i = 0; i < 4; ++i) w.pass();
  const std::string log = diag_.str();
  EXPECT_NE(log.find("[Corvane] Watch folder: analysis failed for notes: unsupported format or no audio tracks "
                     "found\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[Corvane] Watch folder: analysis failed for album: "), std::string::npos) << log;
  std::size_t detected = 0;
  // Moving one past each hit keeps the search from finding it again. Two hits are expected, one
  // for the file and one for the directory, whose name passes the extension check.
  for (std::size_t at = 0; (at = log.find("new file detected", at)) != std::string::npos; ++at) ++detected;
  EXPECT_EQ(detected, 2u);
  EXPECT_TRUE(songs().empty());
}

TEST_F(WatchFolderTest, NameThatIsNotUtf8IsSkippedWithOneLine) {
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  // The byte e9 followed by a dot is not a complete UTF-8 sequence.
  write_song(folder_ / "caf\xe9.wav", 1.0);
  w.pass();
  w.pass();
  w.pass();
  EXPECT_TRUE(songs().empty());
  const std::string log = diag_.str();
  const auto first = log.find("[Corvane] Watch folder: skipping a file whose name is not valid UTF-8: ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("not valid UTF-8", log.find('\n', first)), std::string::npos) << "reported once";
}

TEST_F(WatchFolderTest, FolderCreatedLaterIsWatchedFromItsFirstListing) {
  const fs::path later = dir_.path() / "later";
  desktop::WatchFolder w(later, db_, diag_);
  // Priming a folder that does not exist yet must not fail, and files that come with it later
  // count as new.
  w.prime();
  w.pass();
  fs::create_directory(later);
  write_song(later / "one.wav", 2.0);
  write_song(later / "two.flac.wav", 2.0);
  w.pass();
  w.pass();
  EXPECT_EQ(songs().size(), 2u);
}

// One FIFO or device link in the folder used to hang the pass, and with it
// every later import.  Each is skipped with one line and never looked at
// again; the song beside them is imported.
TEST_F(WatchFolderTest, SpecialFilesAreSkippedWithOneLineAndStopNothing) {
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  testsupport::make_fifo(folder_ / "pipe.mp3");
  fs::create_symlink("/dev/zero", folder_ / "zero.wav");
  testsupport::make_socket_file(folder_ / "socket.flac");
  write_song(folder_ / "song.wav", 2.0);
  // Two passes import the song; the third would show a repeated skip line.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(testsupport::within_seconds(60.0, [&] {
      w.pass();
      return true;
    })) << "the pass hangs";
  }
  ASSERT_EQ(songs().size(), 1u);
  EXPECT_EQ(songs()[0].title, "song");
  const std::string log = diag_.str();
  for (const char* name : {"pipe.mp3", "zero.wav", "socket.flac"}) {
    const std::string line = "[Corvane] Watch folder: skipping " + (folder_ / name).string() + ": not a regular file\n";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "reported once: " << name;
    EXPECT_EQ(log.find("new file detected: " + (folder_ / name).string()), std::string::npos) << log;
  }
}

// A line feed in a file name is written as "\n": the name cannot make the
// log say that something else was added.
TEST_F(WatchFolderTest, NamesCannotForgeDiagnosticLines) {
  desktop::WatchFolder w(folder_, db_, diag_);
  w.prime();
  // Written raw, the middle part of this name would stand as a log line of its own.
  const std::string name = "x\n[Corvane] Watch folder: added Forged to library\nx.mp3";
  { std::ofstream(folder_ / name) << "not audio"; }
  w.pass();
  w.pass();
  std::istringstream lines(diag_.str());
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(line.starts_with("[Corvane] Watch folder: new file detected: ") ||
                line.starts_with("[Corvane] Watch folder: analysis failed for "))
        << line;
  }
  EXPECT_EQ(count, 2u) << diag_.str();
  EXPECT_NE(diag_.str().find("x\\n[Corvane] Watch folder: added Forged to library\\nx.mp3"), std::string::npos);
}

}  // namespace
