// Session files: reading with its bounds and texts, writing that never
// leaves a damaged file, and edits of one file that do not lose each
// other's changes.
#include "session/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dirs.h"

namespace session {
namespace {

namespace fs = std::filesystem;

// Reads in binary so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, not an error.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on. Existing content is truncated.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

LyricTrack track(std::string id) {
  LyricTrack t;
  t.id = std::move(id);
  t.name = "Vox";
  return t;
}

// Tracks get ids counted from zero: `sample_session(2)` holds `track:0` and `track:1`, and
// `sample_session(0)` holds none. Tests use the count to tell one saved document from another.
LyricSession sample_session(int tracks = 1) {
  LyricSession s;
  s.id = "01HZX0000000000000000000AB";
  s.title = "Set";
  s.duration_secs = 3.5;
  s.metadata = SessionMetadata::create("desktop", std::nullopt);
  for (int i = 0; i < tracks; ++i) s.tracks.push_back(track("track:" + std::to_string(i)));
  return s;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  // Directory order is unspecified, so the names are sorted below before they are compared. Dot
  // files are listed too, so a temporary file left behind by a write would show up.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture object for each test, so `dir_` is created anew each time. The
// checks on folder listings rely on it holding only what the test itself put there.
class SessionFiles : public ::testing::Test {
 protected:
  platform::ScopedTempDir dir_{"corvane-session-files-"};
  fs::path at(const std::string& name) const { return dir_.path() / name; }
};

TEST_F(SessionFiles, ReadRefusesWhatIsNotAWholeTextFile) {
  const fs::path folder = at("folder");
  fs::create_directory(folder);
  const fs::path fifo = at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path latin1 = at("latin1.json");
  // Byte `0xe9` opens a three-byte sequence in UTF-8, but a plain quote follows it, so the text is
  // not valid UTF-8 although it is well formed as Latin-1.
  put(latin1, "{\"title\": \"caf\xe9\"}");
  // A sparse file one byte over the limit: nothing is written to the disk.
  const fs::path huge = at("huge.json");
  put(huge, "");
  // `resize_file` needs an existing file, hence the empty `put` before it. The size becomes
  // 33554433, one more than the 33554432 named in the expected text.
  fs::resize_file(huge, kMaxSessionFileBytes + 1);

  const std::pair<fs::path, std::string> cases[] = {
      {at("missing.json"), "No such file or directory (os error 2)"},
      {folder, "Is a directory (os error 21)"},
      {fifo, "not a regular file"},  // and it does not wait for a writer
      {"/dev/zero", "not a regular file"},
      {latin1, "not valid UTF-8"},
      {huge, "larger than 33554432 bytes"},
  };
  for (const auto& [path, cause] : cases) {
    const auto read = read_session(path);
    // This has to be an ASSERT: calling `error()` on a result that holds a value is undefined
    // behaviour.
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error(), "read " + path.string() + ": " + cause);
  }
}

TEST_F(SessionFiles, ReadReportsParseErrorsWithThePrintedError) {
  const fs::path old_schema = at("old.json");
  put(old_schema, R"({"schema": "corvane-session/0", "id": "x", "title": "t", "duration_secs": 0,
 "tracks": [], "metadata": {"created_at": "@0"}})");
  const fs::path no_tracks = at("no_tracks.json");
  // The line break inside the raw string is part of the input. The missing field is reported at
  // the brace that closes the outer object, which is column 34 of the second line, so reflowing
  // this literal changes the expected position.
  put(no_tracks, R"({"schema": "corvane-session/1", "id": "x", "title": "t", "duration_secs": 0,
 "metadata": {"created_at": "@0"}})");
  EXPECT_EQ(read_session(old_schema).error(),
            "parse " + old_schema.string() +
                ": invalid session: schema corvane-session/0 not supported (expected corvane-session/1)");
  EXPECT_EQ(read_session(no_tracks).error(),
            "parse " + no_tracks.string() + ": json error: missing field `tracks` at line 2, column 34");
}

TEST_F(SessionFiles, WriteGivesTheDocumentTextAndTheSameBytesEachTime) {
  const fs::path path = at("s.json");
  const LyricSession s = sample_session();
  ASSERT_TRUE(write_session(path, s));
  const std::string first = contents(path);
  EXPECT_EQ(first, s.to_json().value());
  EXPECT_EQ(first.back(), '}');  // no line end added
  // The second write goes over an existing file, so this covers replacing as well as creating. The
  // listing at the end shows that neither left an extra file.
  ASSERT_TRUE(write_session(path, s));
  EXPECT_EQ(contents(path), first);
  const auto back = read_session(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->to_json().value(), first);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"s.json"});
}

TEST_F(SessionFiles, WriteFailuresLeaveTheOldFileAndNoLeftovers) {
  const fs::path path = at("s.json");
  ASSERT_TRUE(write_session(path, sample_session()));
  const std::string old = contents(path);

  LyricSession spoilt = sample_session();
  // JSON has no form for NaN, so this fails while the text is being made. The error therefore
  // starts with `serialize:` and names the field, not the path.
  spoilt.tracks[0].gain = std::nanf("");
  EXPECT_EQ(write_session(path, spoilt).error(), "serialize: tracks[0].gain is not a finite number (NaN)");

  // Missing parent folders are not created by a write. Its system errors are also printed without
  // the `(os error 2)` suffix that reads add.
  const fs::path in_missing_folder = at("nowhere") / "s.json";
  EXPECT_EQ(write_session(in_missing_folder, sample_session()).error(),
            "write " + in_missing_folder.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(at("nowhere")));

  const fs::path folder = at("folder");
  fs::create_directories(folder / "inside");
  EXPECT_EQ(write_session(folder, sample_session()).error(), "write " + folder.string() + ": Is a directory");

  EXPECT_EQ(contents(path), old);
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"folder", "s.json"}));
}

// One limit for both ways: a document whose text would pass what a read
// accepts is not written, so a session is never saved beyond reading back;
// one at the limit is written and read back.
TEST_F(SessionFiles, NothingIsWrittenThatCouldNotBeReadBack) {
  const fs::path path = at("s.json");
  ASSERT_TRUE(write_session(path, sample_session()));
  const std::string old = contents(path);

  LyricSession at_limit = sample_session();
  // `rest` is the size of everything except the title's own characters. Each `t` is written as one
  // byte, so a title of `kMaxSessionFileBytes - rest` characters brings the document to exactly
  // the limit.
  const std::size_t rest = at_limit.to_json().value().size() - at_limit.title.size();
  at_limit.title = std::string(kMaxSessionFileBytes - rest, 't');
  LyricSession past_limit = at_limit;
  past_limit.title += 't';
  // Escaped characters count as written: six bytes each.
  LyricSession escaped = sample_session();
  // 33554432 / 6 is 5592405, and one more makes 5592406 characters, or 33554436 bytes once
  // escaped. The raw title is far below the limit, so a check on unescaped lengths would let it
  // through.
  escaped.title = std::string(kMaxSessionFileBytes / 6 + 1, '\x01');

  for (const LyricSession* s : {&past_limit, &escaped}) {
    EXPECT_EQ(write_session(path, *s).error(), "write " + path.string() + ": larger than 33554432 bytes");
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"s.json"});
  }
  ASSERT_TRUE(write_session(path, at_limit));
  EXPECT_EQ(fs::file_size(path), kMaxSessionFileBytes);
  const auto back = read_session(path);
  // The error is cut to 200 characters so that a failure cannot flood the test log with this huge
  // document.
  ASSERT_TRUE(back) << back.error().substr(0, 200);
  EXPECT_EQ(back->title.size(), at_limit.title.size());
}

TEST_F(SessionFiles, AWriteCutShortByTheSystemLeavesTheOldFileWhole) {
  const fs::path path = at("s.json");
  ASSERT_TRUE(write_session(path, sample_session()));
  const std::string old = contents(path);
  const LyricSession big = sample_session(200);
  // Guards the setup: the document must be well over the 4096 bytes allowed in the child, or the
  // write there would simply succeed.
  ASSERT_GT(big.to_json().value().size(), 8192u);

  // In a child, so the file size limit binds nothing else: every write past
  // 4 KiB fails with EFBIG, as a full disk would fail it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default `SIGXFSZ` kills the process when it passes the file size limit. Ignored, it lets
    // the write call return `EFBIG`, which `write_session` can then report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto written = write_session(path, big);
    // A failed expectation in the child would not reach the parent, so the outcome travels as the
    // exit status. Leaving through `_exit` also runs no destructors, so the child's copy of the
    // fixture does not touch the shared folder.
    const bool reported = !written && written.error() == "write " + path.string() + ": File too large";
    ::_exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only if the child ended normally and was not killed by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as such";
  EXPECT_EQ(contents(path), old);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"s.json"});
}

TEST_F(SessionFiles, WriteWorksForTheLongestFileName) {
  // 250 characters plus `.json` make 255 bytes, the usual limit for one file name. A temporary
  // name formed by adding to this one would be too long.
  const fs::path path = at(std::string(250, 'n') + ".json");
  ASSERT_TRUE(write_session(path, sample_session()));
  ASSERT_TRUE(write_session(path, sample_session(2)));
  EXPECT_EQ(read_session(path).value().tracks.size(), 2u);
}

TEST_F(SessionFiles, WriteKeepsTheFilesPermissionsAndReplacesALinkInsteadOfFollowingIt) {
  const fs::path real = at("real.json");
  ASSERT_TRUE(write_session(real, sample_session()));
  // The mode is set with `chmod`, which the umask does not alter, and the second write must carry
  // it over to the replaced file.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_TRUE(write_session(real, sample_session(2)));
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A link planted at the session's path cannot send the write elsewhere:
  // the link itself is replaced and its target stays as it was.
  platform::ScopedTempDir elsewhere;
  const fs::path target = elsewhere.path() / "precious.txt";
  put(target, "not a session");
  const fs::path link = at("link.json");
  fs::create_symlink(target, link);
  const LyricSession changed = sample_session(3);
  ASSERT_TRUE(write_session(link, changed));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(contents(link), changed.to_json().value());
  EXPECT_EQ(contents(target), "not a session");
}

TEST_F(SessionFiles, ConcurrentEditsOfOneFileAllSurvive) {
  const fs::path path = at("s.json");
  ASSERT_TRUE(write_session(path, sample_session(0)));
  fs::create_directories(at("sub"));
  fs::create_directory_symlink(dir_.path(), at("linked"));
  // The same file under three spellings: through ".", "..", and a linked
  // folder.
  const fs::path spellings[] = {path, dir_.path() / "sub" / ".." / "." / "s.json", at("linked") / "s.json"};
  SessionFileLocks locks;
  constexpr int kThreads = 4;
  constexpr int kEdits = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. With `t % 3`,
    // threads 0 and 3 share the plain path and the other two take one alternative spelling each.
    threads.emplace_back([&, t] {
      for (int e = 0; e < kEdits; ++e) {
        const auto edited =
            edit_session_file(locks, spellings[t % 3], [&](LyricSession& s) -> std::expected<void, std::string> {
              // Each edit adds a track with its own id, such as `track:2-5`. If two edits read the
              // same old document, the later write would drop the earlier track and the final
              // count would fall short.
              s.tracks.push_back(track("track:" + std::to_string(t) + "-" + std::to_string(e)));
              return {};
            });
        EXPECT_TRUE(edited) << edited.error();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All threads are joined first, so the file is final: 4 threads with 8 edits each must leave 32
  // tracks in a session that began with none.
  EXPECT_EQ(read_session(path).value().tracks.size(), static_cast<std::size_t>(kThreads * kEdits));
}

TEST_F(SessionFiles, AFailedEditWritesNothing) {
  const fs::path path = at("s.json");
  ASSERT_TRUE(write_session(path, sample_session()));
  const std::string old = contents(path);
  SessionFileLocks locks;
  // The callback changes the session before it fails, so the test shows that the altered copy is
  // discarded. Its error text comes back without any prefix.
  const auto edited = edit_session_file(locks, path, [](LyricSession& s) -> std::expected<void, std::string> {
    s.title = "changed";
    return std::unexpected("move_block: block not found: block:X");
  });
  EXPECT_EQ(edited.error(), "move_block: block not found: block:X");
  EXPECT_EQ(contents(path), old);
  const fs::path missing = at("missing.json");
  EXPECT_EQ(
      edit_session_file(locks, missing, [](LyricSession&) -> std::expected<void, std::string> { return {}; }).error(),
      "read " + missing.string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace session
