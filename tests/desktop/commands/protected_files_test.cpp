// Outputs never replace the song library or the songs a command reads: each
// writer of a path the page names refuses, by file identity, the library's
// database and its -wal and -shm files, the slots' songs, a set's songs and
// a session's songs and file, and leaves them as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "engine/engine.h"
#include "engine/mixing/crossfade.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/file_contents.h"
#include "tests/support/library_db.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using testsupport::file_contents;

class ProtectedOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(song_a_) << "song a";
    std::ofstream(song_b_) << "song b";
    song_id_ = db_.add(song_b_.string());
    for (auto [slot, path] : {std::pair{&host_.state().slot_a, song_a_}, std::pair{&host_.state().slot_b, song_b_}}) {
      auto analysis = std::make_shared<engine::SongAnalysis>();
      analysis->source_path = path;
      desktop::commands::store_analysis(*slot, std::move(analysis));
    }
    engine::crossfade::CrossfadeResult mix;
    mix.left.assign(800, 0.25f);
    mix.right.assign(800, -0.25f);
    mix.sample_rate = 8000;
    desktop::commands::store_crossfade(host_.state(), std::move(mix));
    // A connection held open, as a running import holds one, keeps the
    // write-ahead log and its index beside the database.
    ASSERT_EQ(sqlite3_open_v2(db_.path().c_str(), &held_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(held_, "SELECT count(*) FROM songs", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(fs::exists(db_.path() + "-wal") && fs::exists(db_.path() + "-shm"));
  }
  void TearDown() override { sqlite3_close(held_); }

  // Every file that must survive: the library's files by identity (reads
  // may change their bytes), the songs by contents.
  std::vector<std::pair<fs::path, std::string>> snapshot() const {
    std::vector<std::pair<fs::path, std::string>> files;
    for (const fs::path& p : {fs::path(db_.path()), fs::path(db_.path() + "-wal"), fs::path(db_.path() + "-shm")}) {
      struct stat info {};
      files.emplace_back(p, ::stat(p.c_str(), &info) == 0 ? "inode " + std::to_string(info.st_ino) : "gone");
    }
    for (const fs::path& p : {song_a_, song_b_}) files.emplace_back(p, file_contents(p));
    return files;
  }

  testsupport::LibraryDb db_;
  fs::path song_a_ = db_.dir() / "a.wav";
  fs::path song_b_ = db_.dir() / "b.wav";
  std::int64_t song_id_ = 0;
  CommandHost host_{db_.library()};
  sqlite3* held_ = nullptr;
};

TEST_F(ProtectedOutputs, WritersRefuseTheLibraryAndTheSongsTheyRead) {
  // A session that plays song b.
  const fs::path session = db_.dir() / "s.json";
  ASSERT_TRUE(call(host_, "session_new", Json{{"path", session.string()}, {"title", "t"}}.dump()));
  const auto track = call(host_, "session_add_track", Json{{"path", session.string()}, {"name", "v"}}.dump());
  ASSERT_TRUE(track) << track.error();
  ASSERT_TRUE(call(host_, "session_insert_section",
                   Json{{"path", session.string()}, {"trackId", (*track)["id"]}, {"songId", song_id_},
                        {"sourceStartSecs", 0}, {"sourceEndSecs", 1}, {"atSessionSecs", 0}}.dump()));
  const std::string session_text = file_contents(session);
  // Another spelling of the library: a link to it.
  const fs::path link = db_.dir() / "link.db";
  fs::create_symlink(db_.path(), link);

  const std::string db = db_.path();
  const struct {
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {"export_audio", {{"path", db}}, "path is the song library, not overwritten: " + db},
      {"export_audio", {{"path", link.string()}}, "path is the song library, not overwritten: " + link.string()},
      {"export_audio", {{"path", song_a_.string()}}, "path is the song in slot a, not overwritten: " + song_a_.string()},
      {"export_mp3", {{"path", db + "-wal"}}, "path is the song library, not overwritten: " + db + "-wal"},
      {"export_mp3", {{"path", song_b_.string()}}, "path is the song in slot b, not overwritten: " + song_b_.string()},
      {"session_new", {{"path", db + "-shm"}, {"title", "t"}},
       "path is the song library, not overwritten: " + db + "-shm"},
      {"session_render", {{"sessionPath", session.string()}, {"outPath", db}},
       "outPath is the song library, not overwritten: " + db},
      {"session_render", {{"sessionPath", session.string()}, {"outPath", song_b_.string()}},
       "outPath is a song of the session, not overwritten: " + song_b_.string()},
      {"render_setlist_to_wav", {{"songIds", {song_id_, song_id_}}, {"picks", {{1, 0, 1, nullptr}}}, {"outPath", db}},
       "outPath is the song library, not overwritten: " + db},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    EXPECT_EQ(shown(call(host_, c.command, c.args.dump())), "err: " + c.answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(snapshot(), before) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(file_contents(session), session_text);
  EXPECT_TRUE(fs::is_symlink(link));
  // The library still opens and holds its song.
  const auto songs = host_.state().library.lock_safe()->value().list_songs();
  ASSERT_TRUE(songs) << songs.error();
  EXPECT_EQ(songs->size(), 1u);
}

TEST_F(ProtectedOutputs, OtherPathsAreWrittenAsBefore) {
  const fs::path out = db_.dir() / "mix.wav";
  EXPECT_EQ(shown(call(host_, "export_audio", Json{{"path", out.string()}}.dump())),
            "\"Saved to " + out.string() + "\"");
  EXPECT_TRUE(fs::is_regular_file(out));
  // A new name beside the library, and one that only starts like it.
  const fs::path beside = db_.path() + ".wav";
  EXPECT_TRUE(call(host_, "session_new", Json{{"path", beside.string()}, {"title", "t"}}.dump()));
}

}  // namespace
