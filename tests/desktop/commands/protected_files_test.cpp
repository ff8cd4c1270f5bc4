// Outputs never replace the song library or its songs: each writer of a
// path the page names refuses the library's database and its -wal, -shm and
// -journal files (by identity, and by name whether they exist or not, also
// as a folder on the way), every song of the library, the slots' songs, a
// set's songs and a session's songs and file, and leaves them as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "engine/engine.h"
#include "engine/mixing/crossfade.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/file_contents.h"
#include "tests/support/library_db.h"
#include "tests/support/private_mounts.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using testsupport::file_contents;

// A call that must be refused, and its answer.
struct Refusal {
  std::string command;
  Json args;
  std::string answer;
};

// Puts analyses of the files a and b in slots "a" and "b", and a short mix
// as the last crossfade.
void fill_slots_and_mix(CommandHost& host, const fs::path& a, const fs::path& b) {
  for (auto [slot, path] : {std::pair{&host.state().slot_a, a}, std::pair{&host.state().slot_b, b}}) {
    auto analysis = std::make_shared<engine::SongAnalysis>();
    analysis->source_path = path;
    desktop::commands::store_analysis(*slot, std::move(analysis));
  }
  engine::crossfade::CrossfadeResult mix;
  mix.left.assign(800, 0.25f);
  mix.right.assign(800, -0.25f);
  mix.sample_rate = 8000;
  desktop::commands::store_crossfade(host.state(), std::move(mix));
}

// A session file at path that plays the first second of the library song.
void make_session(CommandHost& host, const fs::path& path, std::int64_t song_id) {
  ASSERT_TRUE(call(host, "session_new", Json{{"path", path.string()}, {"title", "t"}}.dump()));
  const auto track = call(host, "session_add_track", Json{{"path", path.string()}, {"name", "v"}}.dump());
  ASSERT_TRUE(track) << track.error();
  ASSERT_TRUE(call(host, "session_insert_section",
                   Json{{"path", path.string()},
                        {"trackId", (*track)["id"]},
                        {"songId", song_id},
                        {"sourceStartSecs", 0},
                        {"sourceEndSecs", 1},
                        {"atSessionSecs", 0}}
                       .dump()));
}

class ProtectedOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(song_a_) << "song a";
    std::ofstream(song_b_) << "song b";
    song_id_ = db_.add(song_b_.string());
    fill_slots_and_mix(host_, song_a_, song_b_);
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
  ASSERT_NO_FATAL_FAILURE(make_session(host_, session, song_id_));
  const std::string session_text = file_contents(session);
  // Another spelling of the library: a link to it.
  const fs::path link = db_.dir() / "link.db";
  fs::create_symlink(db_.path(), link);

  const std::string db = db_.path();
  const Refusal cases[] = {
      {"export_audio", {{"path", db}}, "path is the song library, not overwritten: " + db},
      {"export_audio", {{"path", link.string()}}, "path is the song library, not overwritten: " + link.string()},
      {"export_audio",
       {{"path", song_a_.string()}},
       "path is the song in slot a, not overwritten: " + song_a_.string()},
      {"export_mp3", {{"path", db + "-wal"}}, "path is the song library, not overwritten: " + db + "-wal"},
      {"export_mp3", {{"path", song_b_.string()}}, "path is the song in slot b, not overwritten: " + song_b_.string()},
      {"session_new",
       {{"path", db + "-shm"}, {"title", "t"}},
       "path is the song library, not overwritten: " + db + "-shm"},
      {"session_render",
       {{"sessionPath", session.string()}, {"outPath", db}},
       "outPath is the song library, not overwritten: " + db},
      {"session_render",
       {{"sessionPath", session.string()}, {"outPath", song_b_.string()}},
       "outPath is a song of the session, not overwritten: " + song_b_.string()},
      {"render_setlist_to_wav",
       {{"songIds", {song_id_, song_id_}}, {"picks", {{1, 0, 1, nullptr}}}, {"outPath", db}},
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

// A library of several songs, as a DJ's is: the two in the slots, one in
// another folder, one also reached through a hard link, one whose file has
// moved away; a session that plays one of them.
class HostileOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(music_);
    fs::create_directories(crate_);
    for (const fs::path& song : {song_a_, song_b_, song_c_, song_d_}) std::ofstream(song) << "the song " << song;
    for (const fs::path& song : {song_a_, song_b_, song_c_, song_d_, gone_}) ids_.push_back(db_.add(song.string()));
    fs::create_hard_link(song_d_, music_ / "d-hard.wav");
    fs::create_symlink(song_c_, music_ / "c-link.wav");
    fill_slots_and_mix(host_, song_a_, song_b_);
    ASSERT_NO_FATAL_FAILURE(make_session(host_, session_, ids_[2]));
  }

  // Every entry under the test's folder with its kind and contents; of the
  // library's files only which file is there, since reads change their
  // bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(db_.dir())) {
      const fs::path& p = entry.path();
      std::string what;
      if (entry.is_symlink()) {
        what = "link to " + fs::read_symlink(p).string();
      } else if (entry.is_directory()) {
        what = "folder";
      } else if (p.filename().string().starts_with("library.db")) {
        struct stat info {};
        what = ::stat(p.c_str(), &info) == 0 ? "inode " + std::to_string(info.st_ino) : "gone";
      } else {
        what = file_contents(p);
      }
      entries[p.lexically_relative(db_.dir()).string()] = what;
    }
    return entries;
  }

  // Every command that writes where its arguments say, with the key that
  // names the target and its arguments for a target.
  struct Writer {
    std::string command;
    std::string key;
    std::function<Json(const std::string&)> args;
  };
  std::vector<Writer> all_writers() const {
    return {
        {"export_audio", "path",
         [](const std::string& t) {
           return Json{{"path", t}};
         }},
        {"export_mp3", "path",
         [](const std::string& t) {
           return Json{{"path", t}};
         }},
        {"export_stems", "dir",
         [](const std::string& t) {
           return Json{{"dir", t}};
         }},
        {"render_setlist_to_wav", "outPath",
         [this](const std::string& t) {
           return Json{{"songIds", {ids_[2], ids_[3]}}, {"picks", {{1, 0, 1, nullptr}}}, {"outPath", t}};
         }},
        {"session_new", "path",
         [](const std::string& t) {
           return Json{{"path", t}, {"title", "t"}};
         }},
        {"session_add_track", "path",
         [](const std::string& t) {
           return Json{{"path", t}, {"name", "v"}};
         }},
        {"session_render", "outPath",
         [this](const std::string& t) {
           return Json{{"sessionPath", session_.string()}, {"outPath", t}};
         }},
    };
  }

  // The library's names under alias, a second way to its folder: each
  // name as the target, and as a folder on the way (one or two levels
  // up); with what each writer must answer.
  struct AliasTarget {
    std::string path;
    bool in_the_way = false;
  };
  std::vector<AliasTarget> library_names_under(const fs::path& alias) const {
    std::vector<AliasTarget> targets;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const std::string name = (alias / "library.db").string() + suffix;
      targets.push_back({name});
      if (*suffix != '\0') {
        targets.push_back({name + "/x.wav", true});
        targets.push_back({name + "/sub/x.wav", true});
      }
    }
    return targets;
  }

  // Calls every writer at every library name under alias on host, and
  // answers as JSON, per call, what it answered and whether anything under
  // the test's folder changed (it may run in a child process, where the
  // test's checks cannot).
  std::string write_through(CommandHost& host, const fs::path& alias) const {
    Json calls = Json::array();
    for (const auto& writer : all_writers()) {
      for (const auto& target : library_names_under(alias)) {
        const auto before = snapshot();
        const auto answer = call(host, writer.command, writer.args(target.path).dump());
        calls.push_back({{"call", writer.command + " " + target.path},
                         {"answer", shown(answer)},
                         {"changed", snapshot() != before}});
      }
    }
    return calls.dump();
  }

  // The calls of write_through as they must go: each refused, nothing made.
  std::string refused_through(const fs::path& alias) const {
    Json calls = Json::array();
    for (const auto& writer : all_writers()) {
      for (const auto& target : library_names_under(alias)) {
        const std::string answer = target.in_the_way
                                       ? writer.key + " is in the way of the song library, not written: " + target.path
                                       : writer.key + " is the song library, not overwritten: " + target.path;
        calls.push_back(
            {{"call", writer.command + " " + target.path}, {"answer", "err: " + answer}, {"changed", false}});
      }
    }
    return calls.dump();
  }

  testsupport::LibraryDb db_;
  fs::path music_ = db_.dir() / "music";
  fs::path crate_ = db_.dir() / "crate";
  fs::path song_a_ = music_ / "a.wav";
  fs::path song_b_ = music_ / "b.wav";
  fs::path song_c_ = music_ / "c.wav";
  fs::path song_d_ = crate_ / "d.wav";
  fs::path gone_ = music_ / "gone.wav";
  fs::path session_ = db_.dir() / "s.json";
  std::vector<std::int64_t> ids_;
  CommandHost host_{db_.library()};
};

// Every writer against every song of the library however its path is spelt,
// and against the library's files, absent, present (a connection held open
// keeps the write-ahead log and its index; a journal left beside) and with
// folders in place of the side files (which leave the library unreadable):
// each call fails and no file or folder of the test's changes or appears.
TEST_F(HostileOutputs, NoWriterChangesAFileOfTheUsers) {
  const std::string db = db_.path();
  const auto writers = all_writers();
  const struct {
    std::string path;
    bool in_the_way = false;        // a folder on the way would be named as a library file
    bool known_by_library = false;  // only the library's list of songs names it
  } targets[] = {
      {song_a_.string()},
      {song_b_.string()},
      {song_c_.string(), false, true},
      {song_d_.string(), false, true},
      {(music_ / "d-hard.wav").string(), false, true},
      {(music_ / "c-link.wav").string(), false, true},
      {(music_ / "." / "c.wav").string(), false, true},
      {(crate_ / ".." / "music" / "c.wav").string(), false, true},
      {gone_.string(), false, true},
      {db},
      {db + "-wal"},
      {db + "-shm"},
      {db + "-journal"},
      {db + "-wal/x.wav", true},
      {db + "-shm/x.wav", true},
      {db + "-journal/x.wav", true},
      {db + "-wal/sub/x.wav", true},
  };
  const auto run_all = [&](bool library_readable) {
    const auto before = snapshot();
    for (const auto& writer : writers) {
      for (const auto& target : targets) {
        // A library that cannot be read names no songs; the slots' songs
        // and the library's own names are kept all the same.
        if (!library_readable && target.known_by_library) continue;
        const std::string args = writer.args(target.path).dump();
        const auto answer = call(host_, writer.command, args);
        ASSERT_FALSE(answer) << writer.command << " " << args;
        if (library_readable) {
          const std::string& e = answer.error();
          if (target.in_the_way) {
            EXPECT_EQ(e, writer.key + " is in the way of the song library, not written: " + target.path);
          } else {
            EXPECT_TRUE(e.starts_with(writer.key + " is ") && e.ends_with(", not overwritten: " + target.path))
                << writer.command << " " << args << ": " << e;
          }
        }
        EXPECT_EQ(snapshot(), before) << writer.command << " " << args;
      }
    }
  };
  {
    SCOPED_TRACE("side files absent");
    ASSERT_FALSE(fs::exists(db + "-wal") || fs::exists(db + "-shm") || fs::exists(db + "-journal"));
    run_all(true);
  }
  {
    SCOPED_TRACE("side files present");
    sqlite3* held = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &held, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(held, "SELECT count(*) FROM songs", nullptr, nullptr, nullptr), SQLITE_OK);
    std::ofstream(db + "-journal").close();
    ASSERT_TRUE(fs::exists(db + "-wal") && fs::exists(db + "-shm"));
    run_all(true);
    sqlite3_close(held);
    fs::remove(db + "-journal");
  }
  {
    SCOPED_TRACE("folders in their place");
    for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::create_directory(db + suffix);
    run_all(false);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(db + suffix);
  }
  // The library opens and holds its five songs.
  const auto songs = db_.library().list_song_paths();
  ASSERT_TRUE(songs) << songs.error();
  EXPECT_EQ(songs->size(), 5u);
}

// The library's folder reached another way than its own path: through a
// link (which the path's normal form resolves) and through a bind mount
// (which no path form reveals; the folder is known by its identity).
// Every writer refuses the library's names there, absent as they are, and
// the folders named like them on the way, and nothing appears: a file or
// folder by one of those names would lose the library's changes or stop it
// from opening.
TEST_F(HostileOutputs, TheLibrarysNamesAreKeptBehindAnyAliasOfItsFolder) {
  const std::string db = db_.path();
  ASSERT_FALSE(fs::exists(db + "-wal") || fs::exists(db + "-shm") || fs::exists(db + "-journal"));
  const platform::ScopedTempDir elsewhere;
  {
    SCOPED_TRACE("a linked folder");
    const fs::path link = elsewhere.path() / "linked";
    fs::create_directory_symlink(db_.dir(), link);
    EXPECT_EQ(Json::parse(write_through(host_, link)), Json::parse(refused_through(link)));
  }
  {
    SCOPED_TRACE("a bind mount");
    const fs::path mount = elsewhere.path() / "mounted";
    fs::create_directory(mount);
    const auto answer = testsupport::with_bind_mount(db_.dir(), mount, [&] {
      CommandHost host{db_.library()};
      fill_slots_and_mix(host, song_a_, song_b_);
      return write_through(host, mount);
    });
    if (!answer) GTEST_SKIP() << "no private mount namespace with a bind mount on this system";
    ASSERT_NE(*answer, "child failed");
    EXPECT_EQ(Json::parse(*answer), Json::parse(refused_through(mount)));
  }
  const auto songs = db_.library().list_song_paths();
  ASSERT_TRUE(songs) << songs.error();
  EXPECT_EQ(songs->size(), 5u);
}

// The descriptions: the most particular one names the file (a slot's song
// before a library song), and every other song of the library is "a song
// of the library", also one whose file has moved away.
TEST_F(HostileOutputs, TheRefusalSaysWhatTheFileIs) {
  const fs::path stems = db_.dir() / "stems";
  fs::create_directories(stems);
  std::ofstream(stems / "B-melody.wav") << "a song named like a stem";
  db_.add((stems / "B-melody.wav").string());
  const std::string db = db_.path();
  const Refusal cases[] = {
      {"session_new",
       {{"path", song_b_.string()}, {"title", "t"}},
       "path is the song in slot b, not overwritten: " + song_b_.string()},
      {"export_audio",
       {{"path", song_c_.string()}},
       "path is a song of the library, not overwritten: " + song_c_.string()},
      {"export_mp3",
       {{"path", (music_ / "d-hard.wav").string()}},
       "path is a song of the library, not overwritten: " + (music_ / "d-hard.wav").string()},
      {"session_render",
       {{"sessionPath", session_.string()}, {"outPath", song_d_.string()}},
       "outPath is a song of the library, not overwritten: " + song_d_.string()},
      {"session_render",
       {{"sessionPath", session_.string()}, {"outPath", song_c_.string()}},
       "outPath is a song of the session, not overwritten: " + song_c_.string()},
      {"export_audio", {{"path", gone_.string()}}, "path is a song of the library, not overwritten: " + gone_.string()},
      {"export_stems", {{"dir", db + "-journal"}}, "dir is the song library, not overwritten: " + db + "-journal"},
      {"export_stems",
       {{"dir", db + "-wal/stems"}},
       "dir is in the way of the song library, not written: " + db + "-wal/stems"},
      // Refused before any separation: no stem is written.
      {"export_stems",
       {{"dir", stems.string()}},
       "copy B-melody: the stem file is a song of the library, not overwritten: " + (stems / "B-melody.wav").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(call(host_, c.command, c.args.dump())), "err: " + c.answer) << c.command << " " << c.args.dump();
  }
  EXPECT_FALSE(fs::exists(gone_));
  EXPECT_FALSE(fs::exists(db + "-wal"));
  EXPECT_FALSE(fs::exists(stems / "A-drums.wav"));
}

}  // namespace
