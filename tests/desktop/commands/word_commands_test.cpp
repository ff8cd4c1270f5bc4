// The word tools through dispatch_command: candidate snippets of a library
// song in this run's private folder (their Base64 the files' bytes), the
// bytes of the word-timing log, and clips cut out of a slot's song.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/commands/dispatch.h"
#include "desktop/commands/word_timing_log.h"
#include "engine/lyrics/word_clip.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_faults.h"
#include "tests/support/library_db.h"
#include "tests/support/private_mounts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using testsupport::file_contents;
using testsupport::ScopedEnv;

// Standard Base64 back to bytes; the test's own reading, not the encoder's.
std::string from_base64(const std::string& text) {
  // A character's position in this string is its 6-bit value.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Collects 6 bits per character and gives out a byte once 8 are waiting. For "TW" that is 19 <<
  // 6 | 22 = 1238 with 12 bits waiting; 1238 >> 4 = 77, the letter M, and 4 bits stay for the next
  // byte. Older bits may fall off the top, as they have been written out by then.
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    // Padding ends the data; the 2 or 4 bits still waiting are filler and are dropped.
    if (c == '=') break;
    const auto at = alphabet.find(c);
    // The text returned here cannot equal the bytes of a WAV file, so a stray character fails the
    // caller's comparison.
    if (at == std::string::npos) return "not base64";
    bits = bits << 6 | static_cast<std::uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // The shift binds tighter than the &, so this takes the 8 bits just above those still
      // waiting.
      out.push_back(static_cast<char>(bits >> count & 0xFF));
    }
  }
  return out;
}

// A song with a word sung from 1.0 s: silence, then a 300 Hz tone.
testsupport::Stereo word_song() {
  // The tone starts at a whole number of cycles, 300 × 1.0, so its first sample is close to zero
  // and the onset has no jump.
  const auto mono = testsupport::sampled(
      2.0, 22050, [](double t) { return t >= 1.0 ? 0.6 * std::sin(2.0 * std::numbers::pi * 300.0 * t) : 0.0; });
  return {mono, mono, 22050};
}

// A new folder's path text.
std::string made(const fs::path& folder) {
  // Makes only the last folder of the path, so the parent has to exist. Returning the text lets a
  // member initialiser create the folder and use its path in one go.
  fs::create_directory(folder);
  return folder.string();
}

// Runs gen_word_candidates on a one-song library, with TMPDIR inside the test's own folder so that
// the snippet folder can be found and inspected there. The song is written and added in the
// constructor body, after the host was built, so the command has to look it up when called.
class WordCandidates : public ::testing::Test {
 protected:
  WordCandidates() {
    song_ = dir_.path() / "song.wav";
    testsupport::write_float_wav(song_, word_song());
    id_ = db_.add(song_.string(), "Song");
  }
  // Keys in extra replace the defaults of the same name. A null value is sent as null and not left
  // out, which is how the tests ask for a default explicitly. The raw time of 0.95 s lies 50 ms
  // before the tone starts.
  Answer candidates(const std::string& word, const Json& extra = Json::object()) {
    Json args = {{"songId", id_}, {"word", word}, {"rawTimeSecs", 0.95}};
    args.update(extra);
    return call(host_, "gen_word_candidates", args.dump());
  }

  platform::ScopedTempDir dir_;
  testsupport::LibraryDb db_;
  // Has to stand between dir_, which it needs, and host_, so that TMPDIR is set before the host
  // exists.
  ScopedEnv tmp_{"TMPDIR", made(dir_.path() / "tmp")};
  CommandHost host_{db_.library()};
  fs::path song_;
  std::int64_t id_ = 0;
};

TEST_F(WordCandidates, EachCandidateHasItsSnippetFileInThisRunsPrivateFolder) {
  const Answer answer = candidates("don't");
  ASSERT_TRUE(answer) << answer.error();
  // Compared as a list, so the order of the keys in the answer counts too.
  EXPECT_EQ(commandtest::keys_of(*answer),
            (std::vector<std::string>{"song_id", "word", "raw_time_secs", "candidates"}));
  EXPECT_EQ((*answer)["song_id"], id_);
  EXPECT_EQ((*answer)["word"], "don't");
  EXPECT_EQ((*answer)["raw_time_secs"], 0.95);
  const Json& list = (*answer)["candidates"];
  ASSERT_GE(list.size(), 2u) << "raw and at least the onset at 1.0 s";
  EXPECT_EQ(list[0]["kind"], "raw");
  EXPECT_EQ(list[0]["time_secs"], 0.95);

  const fs::path folder = fs::path(list[0]["snippet_path"].get<std::string>()).parent_path();
  EXPECT_EQ(folder.parent_path(), dir_.path() / "tmp");
  // The name carries the process id and six more characters. Within one process only those six can
  // tell a new folder from an earlier one, as the next test needs.
  EXPECT_TRUE(std::regex_match(folder.filename().string(),
                               std::regex("corvane-word-labels-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}")))
      << folder;
  struct stat st {};
  // lstat does not follow a link, so a link to a folder would fail the S_ISDIR check below.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask takes in the set-id and sticky bits as well as the permissions, so the mode has to be
  // exactly 0700, with nothing for group or others.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  std::vector<std::string> names;
  for (const Json& c : list) {
    const fs::path file = c["snippet_path"].get<std::string>();
    const std::string kind = c["kind"];
    // The kind in the name keeps the candidates of one word apart. The apostrophe becomes an
    // underscore: with id 1, the raw snippet of "don't" is 1-don_t-raw.wav.
    EXPECT_EQ(file, folder / (std::to_string(id_) + "-don_t-" + kind + ".wav"));
    EXPECT_EQ(from_base64(c["snippet_b64"]), file_contents(file)) << kind;
    // A multiple of four means that the padding is there, which from_base64 would not notice if it
    // were missing.
    EXPECT_EQ(c["snippet_b64"].get<std::string>().size() % 4, 0u);
    // 0.05 s before and 0.35 s after, each end moved by at most 5 ms.
    const auto stream = testsupport::ffprobe_stream(file);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->codec, "pcm_f32le");
    EXPECT_EQ(stream->channels, 2);
    EXPECT_EQ(stream->sample_rate, 22050u);
    // 0.4 × 22050 is 8820 frames; the tolerance of about 220 is 5 ms for each of the two ends.
    EXPECT_NEAR(static_cast<double>(stream->frames), 0.4 * 22050, 0.01 * 22050) << kind;
    names.push_back(file.filename().string());
  }
  std::vector<std::string> in_folder;
  for (const auto& e : fs::directory_iterator(folder)) in_folder.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::sort(in_folder.begin(), in_folder.end());
  // Compares the whole folder with the answer, so a leftover or temporary file fails as well as a
  // missing one.
  EXPECT_EQ(in_folder, names);
}

TEST_F(WordCandidates, TheFolderIsKeptForTheRunAndItsFilesReplaced) {
  const Answer first = candidates("Café", {{"preSecs", 0.1}, {"postSecs", nullptr}});
  ASSERT_TRUE(first) << first.error();
  const fs::path raw = (*first)["candidates"][0]["snippet_path"].get<std::string>();
  EXPECT_EQ(raw.filename(), std::to_string(id_) + "-Caf_-raw.wav") << "one _ for the two bytes of é";
  // A null postSecs means the default of 0.35 s, so the snippet is 0.1 + 0.35 = 0.45 s long, about
  // 9922 frames.
  EXPECT_NEAR(static_cast<double>(testsupport::ffprobe_stream(raw)->frames), 0.45 * 22050, 0.01 * 22050);

  const Answer second = candidates("Café", {{"preSecs", 0.0}, {"postSecs", 0.2}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["candidates"][0]["snippet_path"], raw.string());
  // About 4410 frames under the same path: the longer snippet of the first call was replaced and
  // not added to.
  EXPECT_NEAR(static_cast<double>(testsupport::ffprobe_stream(raw)->frames), 0.2 * 22050, 0.01 * 22050);
  EXPECT_EQ(from_base64((*second)["candidates"][0]["snippet_b64"]), file_contents(raw));

  // Cleared away by the system: the next call makes a new private folder.
  fs::remove_all(raw.parent_path());
  const Answer third = candidates("Café");
  ASSERT_TRUE(third) << third.error();
  const fs::path fresh = (*third)["candidates"][0]["snippet_path"].get<std::string>();
  EXPECT_NE(fresh.parent_path(), raw.parent_path());
  EXPECT_TRUE(fs::is_regular_file(fresh));
}

TEST_F(WordCandidates, Refusals) {
  const fs::path text = dir_.path() / "notes.wav";
  std::ofstream(text) << "not audio";
  // The row is in the library, so the lookup succeeds and the refusal comes from decoding.
  const auto not_audio = db_.add(text.string());
  // 300 bytes exceed the 255 that common Linux file systems allow in a file name, so creating the
  // snippet fails with the system's own text.
  const std::string long_word(300, 'o');
  const struct {
    Json args;
    std::string answer;
  } cases[] = {
      {{{"songId", 999}, {"word", "x"}, {"rawTimeSecs", 1.0}}, "err: song_id 999 not in library"},
      {{{"songId", not_audio}, {"word", "x"}, {"rawTimeSecs", 1.0}},
       "err: decode: unsupported format or no audio tracks found"},
      {{{"songId", id_}, {"word", long_word}, {"rawTimeSecs", 1.0}},
       "err: wav write: WAV: cannot create file: File name too long"},
      {{{"songId", id_}, {"word", "x"}, {"rawTimeSecs", "1"}},
       "err: invalid args `rawTimeSecs` for command `gen_word_candidates`: invalid type: string \"1\", expected f64"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(call(host_, "gen_word_candidates", c.args.dump())), c.answer);

  // A run that has no snippet folder yet, and cannot make one.
  ScopedEnv gone("TMPDIR", (dir_.path() / "missing").string());
  // A new host, because host_ got as far as writing a snippet in the long-word case and so has its
  // folder already.
  CommandHost fresh(db_.library());
  // The whole number 1 is accepted as a time, unlike the string "1" refused above; the call gets
  // on to the folder and fails there.
  EXPECT_EQ(shown(call(fresh, "gen_word_candidates", Json{{"songId", id_}, {"word", "x"}, {"rawTimeSecs", 1}}.dump())),
            "err: mkdir: cannot create temporary folder: No such file or directory");
  CommandHost without(std::nullopt);
  EXPECT_EQ(shown(call(without, "gen_word_candidates", R"({"songId": 1, "word": "x", "rawTimeSecs": 1})")),
            "err: Library not initialized");
}

// Points XDG_DATA_HOME at an empty folder, so each test starts without a log and can place
// something of its own at the log's path.
class WordTimingLog : public ::testing::Test {
 protected:
  // Has to match the path that the command derives from XDG_DATA_HOME, because the tests both read
  // this file and plant obstacles there.
  fs::path log() const { return dir_.path() / "corvane" / "preferences" / "word_timing.csv"; }
  // The choice may be an object with named fields or an array with the values in field order; the
  // tests use both.
  Answer log_choice(const Json& choice) { return call(host_, "log_word_preference", Json{{"choice", choice}}.dump()); }

  platform::ScopedTempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", dir_.path().string()};
  CommandHost host_{std::nullopt};
};

// The log's lines with the leading time taken off, after checking it.
std::vector<std::string> rows_without_time(const std::string& text, std::int64_t from, std::int64_t to) {
  std::vector<std::string> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    std::string row = text.substr(at, end - at);
    at = end + 1;
    // Only the first line is the header, and it is kept whole so that the caller can compare it.
    if (!rows.empty()) {
      const auto comma = row.find(',');
      const std::int64_t ts = std::stoll(row.substr(0, comma));
      // Both bounds count, so a row written within the same second as from and to still passes.
      EXPECT_TRUE(ts >= from && ts <= to) << row;
      // Puts a fixed word in place of the time: "1700000000,7,a_b" becomes "ts,7,a_b". The comma
      // stays because the substring starts at it.
      row = "ts" + row.substr(comma);
    }
    rows.push_back(row);
  }
  EXPECT_TRUE(text.ends_with('\n'));
  return rows;
}

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(WordTimingLog, TheHeaderOnceThenOneLinePerChoiceAndNoFieldBreaksARow) {
  const std::int64_t from = now_secs();
  // The object form with a field the command does not know, which has to be skipped without an
  // error.
  ASSERT_EQ(shown(log_choice({{"song_id", 7},
                              {"word", "a,b"},
                              {"raw_time_secs", 3.0},
                              {"chosen_kind", "onset"},
                              {"chosen_time_secs", 12.5},
                              {"all_kinds", {"raw", "onset"}},
                              {"all_times", {1, 2.25}},
                              {"ignored", true}})),
            "null");
  // The array form; line feeds and commas inside the word and the kinds.
  ASSERT_EQ(shown(log_choice({-2, "new\nline", 0.1, "zero,cross", 1e21, {"raw\r\n", "shifted_early"}, Json::array()})),
            "null");
  const std::int64_t to = now_secs();
  // Commas and line ends inside a field become one underscore per byte, so "raw\r\n" turns into
  // raw__. Lists are joined with a bar, and their times get six decimals, 1 becoming 1.000000,
  // while single numbers stay short and without an exponent. An empty list leaves the last field
  // empty, so the row ends in a comma and still has eight fields.
  EXPECT_EQ(rows_without_time(file_contents(log()), from, to),
            (std::vector<std::string>{"ts,song_id,word,raw_time_secs,chosen_kind,chosen_time_secs,all_kinds,all_times",
                                      "ts,7,a_b,3,onset,12.5,raw|onset,1.000000|2.250000",
                                      "ts,-2,new_line,0.1,zero_cross,1000000000000000000000,raw__|shifted_early,"}));
}

TEST_F(WordTimingLog, AnEmptyFileGetsTheHeaderAndAnUnreadableChoiceWritesNothing) {
  fs::create_directories(log().parent_path());
  // The file exists but has no bytes, so the header has to depend on the file being empty and not
  // on its being absent.
  std::ofstream(log()) << "";
  const Json choice = {3, "love", 1.5, "raw", 1.5, {"raw"}, {1.5}};
  ASSERT_EQ(shown(log_choice(choice)), "null");
  const std::string text = file_contents(log());
  EXPECT_TRUE(text.starts_with(desktop::commands::kWordTimingHeader)) << text;
  EXPECT_TRUE(text.ends_with(",3,love,1.5,raw,1.5,raw,1.500000\n")) << text;

  const std::string error = "err: invalid args `choice` for command `log_word_preference`: ";
  // One choice too short, one too long, one with fields missing and one with a fraction where a
  // whole number belongs.
  const struct {
    Json choice;
    std::string answer;
  } cases[] = {
      {{3, "love", 1.5, "raw", 1.5, {"raw"}},
       error + "invalid length 6, expected struct WordPreferenceChoice with 7 elements"},
      {{3, "love", 1.5, "raw", 1.5, {"raw"}, {1.5}, 0}, error + "invalid length 8, expected fewer elements in array"},
      {{{"song_id", 3}, {"word", "love"}}, error + "missing field `raw_time_secs`"},
      {{3.5, "love", 1.5, "raw", 1.5, {"raw"}, {1.5}}, error + "invalid type: floating point `3.5`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(log_choice(c.choice)), c.answer) << c.choice.dump();
  // The same bytes as after the accepted choice: a refused one must not add even part of a row.
  EXPECT_EQ(file_contents(log()), text);
}

TEST_F(WordTimingLog, FolderAndFileFailuresAnswerTheSystemsText) {
  const Json choice = {3, "love", 1.5, "raw", 1.5, {"raw"}, {1.5}};
  fs::create_directories(log());  // a folder where the log should be
  EXPECT_EQ(shown(log_choice(choice)), "err: Is a directory");
  // Clears the folder away so that a regular file can take its name; the log's path then runs
  // through something that is not a folder.
  fs::remove_all(dir_.path() / "corvane");
  std::ofstream(dir_.path() / "corvane") << "a file where the folder should be";
  EXPECT_EQ(shown(log_choice(choice)), "err: Not a directory");
  ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  // HOME has to go as well, since the usual fallback for an unset XDG_DATA_HOME is a folder under
  // it.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(shown(log_choice(choice)), "err: could not resolve platform data dir");
}

// Whatever else sits at the log's path is left as it was, and the call
// answers at once with the cause: a link (to a song, or to a name that does
// not exist yet), a song hard-linked there, a FIFO (which once held the
// call and every later one for good), a file of another user.  The song's
// bytes and every name around it stay.
TEST_F(WordTimingLog, OnlyTheLogsOwnFileIsWritten) {
  const Json choice = {3, "love", 1.5, "raw", 1.5, {"raw"}, {1.5}};
  const fs::path music = dir_.path() / "Music";
  fs::create_directories(music);
  fs::create_directories(log().parent_path());
  const fs::path song = music / "song.wav";
  std::ofstream(song) << "RIFF the song";
  const struct {
    std::string name;
    // Runs just before the case is checked, when the log's path is free. A false result skips the
    // case and does not fail the test.
    std::function<bool()> plant;  // false: this system cannot make it
    std::string answer;
  } cases[] = {
      {"a link to a song",
       [&] {
         fs::create_symlink(song, log());
         return true;
       },
       "err: Too many levels of symbolic links"},
      {"a link to no file yet",
       [&] {
         fs::create_symlink(music / "new.csv", log());
         return true;
       },
       "err: Too many levels of symbolic links"},
      {"a hard link to a song",
       [&] {
         fs::create_hard_link(song, log());
         return true;
       },
       "err: a file with other hard links"},
      {"a FIFO",
       [&] {
         testsupport::make_fifo(log());
         return true;
       },
       "err: not a regular file"},
      {"a file of another user",
       [&] {
         std::ofstream(log()) << "someone else's";
         // Giving a file away normally needs root, so an ordinary user skips this case. The second
         // condition rules out running as 65534 itself, when the file would be the user's own.
         return ::chown(log().c_str(), 65534, 65534) == 0 && ::geteuid() != 65534;
       },
       "err: not a file of this user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the name itself and not what a link points to, so the song survives from case to
    // case. A path that is already free is no error.
    fs::remove(log());
    if (!c.plant()) {
      std::cout << "[  SKIPPED ] " << c.name << ": cannot be made here\n";
      continue;
    }
    struct stat before {};
    // lstat describes the planted entry itself, so for a link the inode and size are those of the
    // link and not of the song.
    ASSERT_EQ(::lstat(log().c_str(), &before), 0);
    // Twice: the first call leaves nothing that holds the next.
    for (int i = 0; i < 2; ++i) {
      // Opening a FIFO for writing can wait until a reader comes, so the call gets a time limit
      // and a block is reported as a failure.
      const auto answer = testsupport::within_seconds(5.0, [&] { return shown(log_choice(choice)); });
      ASSERT_TRUE(answer.has_value()) << "the call blocked";
      // "Too many levels of symbolic links" is the system's text for ELOOP, which open gives for a
      // link when told not to follow it with O_NOFOLLOW.
      EXPECT_EQ(*answer, c.answer);
    }
    struct stat after {};
    ASSERT_EQ(::lstat(log().c_str(), &after), 0);
    // The same inode means that the entry was not replaced, and the same size that nothing was
    // appended to it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(file_contents(song), "RIFF the song");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(music)) names.push_back(e.path().filename().string());
    // Catches a write through the dangling link, which would create new.csv beside the song.
    EXPECT_EQ(names, std::vector<std::string>{"song.wav"});
  }
  // The log's own file takes the line again once it is there.
  fs::remove(log());
  EXPECT_EQ(shown(log_choice(choice)), "null");
  EXPECT_TRUE(file_contents(log()).starts_with(desktop::commands::kWordTimingHeader));
}

// One full-disk round on the log at `log`: a choice that fits, then one
// whose 64 KiB word does not, then another that fits.  Answers the failed
// append's text, whether it left the log as it was, and the log's text at
// the end, as JSON (it may run in a child process).
std::string append_on_full_disk(const fs::path& log) {
  using desktop::commands::append_word_timing;
  const desktop::commands::WordPreferenceChoice small{3, "love", 1.5, "raw", 1.5, {"raw"}, {1.5}};
  desktop::commands::WordPreferenceChoice big = small;
  // 65536 bytes, four times the 16 KiB that both callers allow, while the header and two small
  // rows fit easily. The append therefore fails for its size and for no other reason.
  big.word = std::string(64 << 10, 'w');
  Json out;
  const auto first = append_word_timing(log, small);
  out["first"] = first ? "ok" : first.error();
  // Read after the first append, so it holds the header and one row, the state the failed append
  // has to restore.
  const std::string before = file_contents(log);
  const auto failed = append_word_timing(log, big);
  out["failed"] = failed ? "ok" : failed.error();
  out["kept"] = file_contents(log) == before;
  // Shows that the log still takes rows after the failure and that the new one starts on a line of
  // its own.
  const auto next = append_word_timing(log, small);
  out["next"] = next ? "ok" : next.error();
  out["text"] = file_contents(log);
  return out.dump();
}

// The log after a full round: the header, then two rows of eight fields.
void expect_two_whole_rows(const std::string& answer, const std::string& full_disk_text) {
  const Json out = Json::parse(answer);
  EXPECT_EQ(out["first"], "ok");
  EXPECT_EQ(out["failed"], full_disk_text);
  EXPECT_EQ(out["kept"], true) << "a failed append is cut back to where the log ended";
  EXPECT_EQ(out["next"], "ok");
  const std::string text = out["text"];
  const std::string row = ",3,love,1.5,raw,1.5,raw,1.500000\n";
  ASSERT_TRUE(text.starts_with(desktop::commands::kWordTimingHeader)) << text.substr(0, 200);
  std::size_t rows = 0;
  // Starts just past the header; the body moves the position to the next line and the loop counts
  // one row for each pass.
  for (std::size_t at = std::strlen(desktop::commands::kWordTimingHeader); at < text.size(); ++rows) {
    const auto end = text.find('\n', at);
    // Has to stop the function: without a line end, end + 1 would wrap round to 0 and the loop
    // would start again at the header.
    ASSERT_NE(end, std::string::npos) << "a row without its line end";
    const std::string line = text.substr(at, end + 1 - at);
    // The first comma must be the one that opens the fixed tail, so only the time stands before
    // it. A ten-digit time gives a line of 43 bytes, and 43 - 33 = 10 is where that comma belongs.
    // Remains of the large row in front would bring an earlier comma.
    EXPECT_TRUE(line.ends_with(row) && line.find(',') == line.size() - row.size()) << line.substr(0, 200);
    at = end + 1;
  }
  EXPECT_EQ(rows, 2u);
}

TEST_F(WordTimingLog, AFullDiskLeavesNoPartialRow) {
  const fs::path disk = dir_.path() / "disk";
  fs::create_directories(disk);
  // Runs the round inside a 16 KiB file system mounted on the folder. No answer means that the
  // mount could not be made, and the test is skipped.
  const auto answer =
      testsupport::in_small_tmpfs(disk, 16 << 10, [&] { return append_on_full_disk(disk / "log.csv"); });
  if (!answer) GTEST_SKIP() << "no private mount namespace on this system";
  expect_two_whole_rows(*answer, "No space left on device");
}

// The same on any system: a file size limit fails the write as a full disk
// does, after part of it.
TEST_F(WordTimingLog, AWriteThatFailsMidwayLeavesNoPartialRow) {
  const fs::path log = dir_.path() / "log.csv";
  std::string answer;
  {
    // Limited to this block, so the checks after it run without the file size limit.
    testsupport::FileSizeLimit limit(16 << 10);
    answer = append_on_full_disk(log);
  }
  expect_two_whole_rows(answer, "File too large");
}

TEST(WordClipCommand, TheSlotsClipAndItsRefusals) {
  CommandHost host(std::nullopt);
  engine::SongAnalysis a;
  a.audio = std::make_shared<const engine::AudioData>(
      testsupport::to_audio(testsupport::sine(300.0, 2.0, 22050, 1.0f), 22050));
  const auto analysis = std::make_shared<const engine::SongAnalysis>(std::move(a));
  desktop::commands::store_analysis(host.state().slot_inspect, analysis);
  // Refers into the analysis, which the local shared pointer keeps alive to the end of the test.
  const auto& mono = analysis->audio->mono;

  // The answers as the page reads them: their text.
  const auto clip = platform::json::parse(
      shown(call(host, "extract_word_clip", R"({"slot": "inspect", "startSecs": 1.0, "durationSecs": 0.25})")));
  ASSERT_TRUE(clip) << clip.error();
  // The expected samples come from the same cutter the engine offers, so this checks that the
  // command passes on the right slot, rate, start and length, and that its text loses nothing.
  EXPECT_EQ(*clip, platform::json::numbers(*engine::word_clip::cut_word_clip(mono, 22050, 1.0, 0.25)));
  // 0.25 × 22050 is 5512.5 samples; the tolerance of 88 is about 4 ms, 2 ms for each end.
  EXPECT_NEAR(static_cast<double>(clip->size()), 0.25 * 22050, 2 * 44);
  double peak = 0.0;
  for (const Json& s : *clip) peak = std::max(peak, std::fabs(s.get<double>()));
  EXPECT_NEAR(peak, 0.95, 1e-6) << "a full-scale tone comes back at the limit";

  const auto half_second = platform::json::parse(
      shown(call(host, "extract_word_clip", R"({"slot": "inspect", "startSecs": 1.0, "durationSecs": null})")));
  ASSERT_TRUE(half_second) << half_second.error();
  // A null duration means 0.5 s.
  EXPECT_EQ(*half_second, platform::json::numbers(*engine::word_clip::cut_word_clip(mono, 22050, 1.0, 0.5)));

  // "c" is not a slot, "a" is one but holds no song, and 2.5 s lies past the end of the 2 s tone.
  // The last case lacks a required key. The first three leave out durationSecs, which is allowed.
  const struct {
    std::string args;
    std::string answer;
  } cases[] = {
      {R"({"slot": "c", "startSecs": 1.0})", "err: Invalid slot"},
      {R"({"slot": "a", "startSecs": 1.0})", "err: Song not analyzed"},
      {R"({"slot": "inspect", "startSecs": 2.5})", "err: Timestamp beyond song duration"},
      {R"({"slot": "inspect"})",
       "err: invalid args `startSecs` for command `extract_word_clip`: command extract_word_clip missing required key "
       "startSecs"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(call(host, "extract_word_clip", c.args)), c.answer) << c.args;
}

// The clip's text is the one the general writer gives its floats, and reads
// back as those very floats: a tiny, a denormal, a negative zero and a NaN
// (answered as null) set in the middle of a quiet tone, away from the fades.
TEST(WordClipCommand, TheClipReadsBackAsTheFloatsCut) {
  constexpr std::uint32_t kRate = 22050;
  std::vector<float> mono = testsupport::sine(300.0, 1.0, kRate, 0.5f);
  // The largest magnitude, 0.9, stays below the 0.95 at which the full-scale tone came back in the
  // test above, and the search below makes sure that the values were not scaled.
  const float odd[] = {1e-45f, 1e-40f, 0.0001f, -0.0f, std::nanf(""), 0.33333334f, -0.9f};
  // Sample 11025 is at 0.5 s, while the clip runs from 0.3 s to 0.8 s, so the values sit about 0.2
  // s after its start.
  std::copy(std::begin(odd), std::end(odd), mono.begin() + kRate / 2);
  CommandHost host(std::nullopt);
  engine::SongAnalysis a;
  a.audio = std::make_shared<const engine::AudioData>(testsupport::to_audio(mono, kRate));
  desktop::commands::store_analysis(host.state().slot_inspect,
                                    std::make_shared<const engine::SongAnalysis>(std::move(a)));

  const Answer answer =
      call(host, "extract_word_clip", R"({"slot": "inspect", "startSecs": 0.3, "durationSecs": 0.5})");
  ASSERT_TRUE(answer) << answer.error();
  const auto cut = *engine::word_clip::cut_word_clip(mono, kRate, 0.3, 0.5);
  // Compares bit patterns because == is wrong for two of the values: it takes -0.0 for 0.0, and a
  // NaN never equals itself.
  const auto same_bits = [](float x, float y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
  };
  ASSERT_NE(std::search(cut.begin(), cut.end(), std::begin(odd), std::end(odd), same_bits), cut.end())
      << "the odd values lie inside the clip, untouched";

  const std::string text = shown(answer);
  // The command's text has to match the general writer's byte for byte, so a change to how either
  // one prints numbers shows here.
  EXPECT_EQ(text, platform::json::dump(platform::json::numbers(cut)));
  const auto read = platform::json::parse(text);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const Json& v = (*read)[i];
    // JSON has no NaN, so null is the one value that cannot be turned back into the float; it is
    // checked on its own.
    if (std::isnan(cut[i])) {
      EXPECT_TRUE(v.is_null()) << i;
    } else {
      // The parsed number is a double, and narrowing it has to give back the original float bit
      // for bit, which fails if the text carries too few digits or drops the sign of -0.0.
      EXPECT_TRUE(v.is_number() && same_bits(static_cast<float>(v.get<double>()), cut[i])) << i << ": " << v;
    }
  }
}

}  // namespace
