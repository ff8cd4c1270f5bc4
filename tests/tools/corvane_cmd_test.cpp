// corvane-cmd end to end: scripts of calls over one state, with the per-user
// folders pointed into a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/json.h"
#include "platform/process.h"
#include "tests/support/built_tools.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using platform::json::Json;

// Tests here write request lines to a script, feed it to a corvane-cmd process on standard input,
// and check the answers, the error text or the files left behind. run_tool starts the process and
// hands back its raw result; run builds on it for sessions that must exit with success and splits
// the output into one answer per line. The fixture supplies the folders and the environment that
// points the tool at them. Within one process the requests share state, so their order matters,
// while a later process in the same test sees only what was stored on disk.
fs::path tool() { return testsupport::built_tool("corvane-cmd"); }

// Runs the tool on the request lines with the given environment.
std::expected<platform::ProcessResult, std::string> run_tool(const fs::path& dir,
                                                             const std::vector<std::string>& requests,
                                                             std::map<std::string, std::string> env) {
  // A second call in the same folder overwrites the script of the first, so a test may run the
  // tool several times.
  const fs::path script = dir / "requests.jsonl";
  {
    // The inner scope closes the stream, so the whole script is on disk before the child opens it.
    std::ofstream out(script);
    for (const auto& r : requests) out << r << "\n";
  }
  platform::ProcessOptions options;
  options.extra_env = std::move(env);
  options.working_dir = dir;
  // The shell only connects the script to standard input; both paths travel
  // as arguments, never inside the command text.
  return platform::run_process({"/bin/sh", "-c", "exec \"$0\" < \"$1\"", tool().string(), script.string()}, options);
}

// A closing newline adds no empty last element: "a\nb\n" gives two lines. An empty line in the
// middle would count, so the size checks in the tests also catch stray blank output.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tool's output lines; it must succeed.
std::vector<std::string> run(const fs::path& dir, const std::vector<std::string>& requests,
                             std::map<std::string, std::string> env) {
  const auto result = run_tool(dir, requests, std::move(env));
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failure the
  // caller gets an empty list, so it must assert the size before it indexes. An "err" answer is
  // still a successful run; the tests of refused requests rely on that.
  EXPECT_TRUE(result && result->success()) << (result ? result->stderr_text : result.error());
  return result ? lines_of(result->stdout_text) : std::vector<std::string>{};
}

// A file that cannot be opened gives an empty vector, which the size assertions then catch before
// any offset is read.
std::vector<unsigned char> slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Reads four bytes, lowest first, without a bounds check, so assert the size beforehand. The
// sample rate 48000 is stored as 80 BB 00 00 in hex: 128 + 187 * 256 = 48000. The cast makes the
// combined value unsigned.
std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// GoogleTest builds a new fixture for each test, so no library or tag file carries over from one
// test to the next. The data and home folders are only named here, not created; tests that need
// something in them beforehand make it themselves.
class CorvaneCmd : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers below take their paths from it, and members are
  // initialised in order of declaration.
  platform::ScopedTempDir dir_;
  fs::path data_ = dir_.path() / "data";
  fs::path home_ = dir_.path() / "home";
  std::map<std::string, std::string> env_ = {{"XDG_DATA_HOME", data_.string()}, {"HOME", home_.string()}};
};

TEST_F(CorvaneCmd, FolderCommandsAnswerInOrderOverOneState) {
  const auto lines = run(dir_.path(),
                         {
                             R"({"cmd": "app_data_dir", "args": {}})",
                             R"({"cmd": "app_data_dir"})",
                             R"({"cmd": "user_home_dir", "args": {}})",
                             "",
                             R"({"cmd": "nope", "args": {}})",
                             R"({"cmd": "get_sections", "args": {"slot": "a", "slot": "b"}})",
                             R"({"cmd": "get_sections", "args": {"slot": "b"}})",
                             "not json",
                         },
                         env_);
  const std::string corvane = Json((data_ / "corvane").string()).dump();
  // Eight request lines give seven answers: the empty one is passed over without a reply, which
  // shifts the indexes after it by one.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], R"({"ok":)" + corvane + "}");
  EXPECT_EQ(lines[1], lines[0]);  // the second call finds the folder and still succeeds
  EXPECT_TRUE(fs::is_directory(data_ / "corvane"));
  EXPECT_EQ(lines[2], R"({"ok":)" + Json(home_.string()).dump() + "}");
  EXPECT_EQ(lines[3], R"({"err":"Command nope not found"})");
  EXPECT_EQ(lines[4], R"({"err":"invalid args `slot` for command `get_sections`: duplicate field `slot`"})");
  // The same command with a single slot gets past the argument check and fails only because
  // nothing was analysed, so the refusal before it came from the repeated key.
  EXPECT_EQ(lines[5], R"({"err":"Song not analyzed"})");
  // rfind from position 0 tests for a prefix; the parser's own wording after it is left open.
  EXPECT_EQ(lines[6].rfind(R"({"err":"invalid request: )", 0), 0u) << lines[6];
  // The library sits at its usual place.
  EXPECT_TRUE(fs::exists(data_ / "com.corvane.app" / "library.db"));
}

TEST_F(CorvaneCmd, RepeatsSpoilOnlyTheArgumentKeyHoldingThemAndDeepNestingIsRefused) {
  // 100,000 nested arrays, far beyond the 512 levels named in the refusal. A reader that recursed
  // once per level could run out of stack here and take the later requests down with it.
  const std::string deep =
      R"({"cmd": "get_sections", "args": {"slot": )" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  const auto lines = run(dir_.path(),
                         {
                             R"({"cmd": "get_sections", "args": {"slot": {"x": 1, "x": 2}}})",
                             R"({"cmd": "get_sections", "note": {"slot": 1, "slot": 2}, "args": {"slot": "b"}})",
                             deep,
                             R"({"cmd": "get_sections", "args": {"slot": "a"}})",
                         },
                         env_);
  ASSERT_EQ(lines.size(), 4u);
  // The message names the argument the repeat sits in, slot, but quotes the inner key that is
  // repeated, x.
  EXPECT_EQ(lines[0], R"({"err":"invalid args `slot` for command `get_sections`: duplicate field `x`"})");
  // The repeat under "note" lies outside args, so it does not stop the command from running.
  EXPECT_EQ(lines[1], R"({"err":"Song not analyzed"})");
  EXPECT_EQ(lines[2], R"({"err":"invalid request: nested deeper than 512 levels"})");
  EXPECT_EQ(lines[3], R"({"err":"Song not analyzed"})");  // still answering
}

TEST_F(CorvaneCmd, ProducerTagIsOneChannelOfFloatsAnsweredWithNull) {
  const auto lines =
      run(dir_.path(),
          {
              R"({"cmd": "save_producer_tag", "args": {"samples": [0.5, 0.5, 0.5], "sampleRate": 22050}})",
              R"({"cmd": "save_producer_tag", "args": {"samples": [0.25, -1.5, 2.0], "sampleRate": 48000}})",
          },
          env_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"ok":null})");
  EXPECT_EQ(lines[1], R"({"ok":null})");
  // Only the second recording is kept, unchanged, out-of-range values too.
  const auto b = slurp(data_ / "com.corvane.app" / "producer_tag.wav");
  // Makes the header reads below stay inside the buffer. The exact size is asserted only after
  // them, so a wrong format is reported by its own field first.
  ASSERT_GE(b.size(), 58u + 12u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(b[20] | b[21] << 8, 3);  // IEEE float
  EXPECT_EQ(b[22] | b[23] << 8, 1);  // one channel
  EXPECT_EQ(u32(b, 24), 48000u);
  EXPECT_EQ(b[34] | b[35] << 8, 32);
  // A 58-byte header plus three 4-byte floats makes 70 bytes. The first recording also had three
  // samples, so the size alone would not show which one was kept; the rate and the values do.
  ASSERT_EQ(b.size(), 58u + 12u);
  float samples[3];
  // Copied out because the bytes at offset 58 need not be aligned for float.
  std::memcpy(samples, b.data() + 58, sizeof samples);
  // All three values are exact in binary floating point, so plain equality is right. Clipping to
  // -1 … 1 would turn the other two into -1 and 1.
  EXPECT_EQ(samples[0], 0.25f);
  EXPECT_EQ(samples[1], -1.5f);
  EXPECT_EQ(samples[2], 2.0f);
}

TEST_F(CorvaneCmd, AnEmptyProducerTagIsAValidFileWithoutSamples) {
  const auto lines =
      run(dir_.path(), {R"({"cmd": "save_producer_tag", "args": {"samples": [], "sampleRate": 44100}})"}, env_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"ok":null})");
  const auto b = slurp(data_ / "com.corvane.app" / "producer_tag.wav");
  // The header alone: the samples would begin at offset 58, right after the four size bytes at 54.
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(u32(b, 54), 0u);  // data chunk size
}

TEST_F(CorvaneCmd, WithoutPerUserFoldersTheFolderCommandsSaySo) {
  // Neither variable holds an absolute path, so there is no data or home
  // folder; the library then lives in the working folder.
  const auto lines = run(dir_.path(),
                         {
                             R"({"cmd": "app_data_dir", "args": {}})",
                             R"({"cmd": "user_home_dir", "args": {}})",
                             R"({"cmd": "save_producer_tag", "args": {"samples": [0.1], "sampleRate": 44100}})",
                         },
                         {{"XDG_DATA_HOME", ""}, {"HOME", ""}});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"err":"could not resolve platform data dir"})");
  EXPECT_EQ(lines[1], R"({"err":"could not resolve home dir"})");
  EXPECT_EQ(lines[2], R"({"err":"Cannot determine app data directory"})");
  // run_tool makes the temporary folder the working folder, so this is where a relative library
  // path ends up.
  EXPECT_TRUE(fs::exists(dir_.path() / "library.db"));
}

TEST_F(CorvaneCmd, FolderFailuresAnswerTheSystemsText) {
  // A file where the data folder should be, and a folder where the tag
  // file should be.
  fs::create_directories(data_ / "com.corvane.app" / "producer_tag.wav");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool starts.
  std::ofstream(data_ / "corvane") << "x";
  const auto lines = run(dir_.path(),
                         {
                             R"({"cmd": "app_data_dir", "args": {}})",
                             R"({"cmd": "save_producer_tag", "args": {"samples": [0.1], "sampleRate": 44100}})",
                         },
                         env_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"err":"Not a directory"})");
  EXPECT_EQ(lines[1], R"({"err":"Failed to create WAV: WAV: cannot create file: Is a directory"})");
}

TEST_F(CorvaneCmd, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // The byte FF never occurs in UTF-8. The expected answer has EF BF BD in its place, the encoding
  // of U+FFFD.
  const std::string odd_home = dir_.path().string() + "/h\xff";
  const auto lines =
      run(dir_.path(), {R"({"cmd": "user_home_dir"})"}, {{"HOME", odd_home}, {"XDG_DATA_HOME", data_.string()}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"ok":)" + Json(dir_.path().string() + "/h\xef\xbf\xbd").dump() + "}");
}

TEST_F(CorvaneCmd, AnalysisThenItsSections) {
  testsupport::SongSpec spec;
  spec.seconds = 20.0;
  const fs::path song = dir_.path() / "song.wav";
  testsupport::write_float_wav(song, testsupport::make_song(spec));
  Json analyse = {{"cmd", "analyze_song"}, {"args", {{"path", song.string()}, {"slot", "b"}}}};
  // The first request fills slot b and the second reads it, which works only if both reach the
  // same state. Slot a stays empty and shows that slots are kept apart.
  const auto lines = run(dir_.path(),
                         {analyse.dump(), R"({"cmd": "get_sections", "args": {"slot": "b"}})",
                          R"({"cmd": "get_sections", "args": {"slot": "a"}})"},
                         env_);
  ASSERT_EQ(lines.size(), 3u);
  // Parsed rather than compared as text, because the answer carries analysis results that this
  // test does not pin down.
  const Json info = Json::parse(lines[0]);
  ASSERT_TRUE(info.contains("ok")) << lines[0];
  EXPECT_EQ(info["ok"]["duration_secs"], 20.0);
  const Json sections = Json::parse(lines[1]);
  ASSERT_TRUE(sections.contains("ok")) << lines[1];
  EXPECT_TRUE(sections["ok"].is_array());
  EXPECT_EQ(lines[2], R"({"err":"Song not analyzed"})");
}

// A song analysed, added, listed, its file removed, pruned; a word choice
// logged in the per-user data folder.
TEST_F(CorvaneCmd, ALibrarySongFromAnalysisToPruning) {
  testsupport::SongSpec spec;
  spec.seconds = 8.0;
  const fs::path song = dir_.path() / "song.wav";
  testsupport::write_float_wav(song, testsupport::make_song(spec));
  const Json analyse = {{"cmd", "analyze_song"}, {"args", {{"path", song.string()}, {"slot", "a"}}}};
  const Json add = {{"cmd", "library_add"},
                    {"args", {{"slot", "a"}, {"title", "Song"}, {"path", song.string()}, {"source", "test"}}}};
  // The choice is an array read by position: song id, word, raw time, chosen kind, chosen time,
  // all kinds, all times. The log line checked below has the same order after its time stamp.
  const Json choice = {{"cmd", "log_word_preference"},
                       {"args", {{"choice", {1, "hey", 1.5, "onset", 1.52, {"raw", "onset"}, {1.5, 1.52}}}}}};
  // The order counts: adding needs the analysis in slot a, and the first song of a new library
  // gets id 1, the id that the word choice and the lyrics request use.
  const auto first = run(dir_.path(),
                         {analyse.dump(), add.dump(), R"({"cmd": "library_list"})", choice.dump(),
                          R"({"cmd": "get_song_lyrics", "args": {"songId": 1}})"},
                         env_);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[1], R"({"ok":1})");
  const Json listed = Json::parse(first[2]);
  ASSERT_TRUE(listed.contains("ok")) << first[2];
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_EQ(listed["ok"][0]["path"], song.string());
  EXPECT_EQ(listed["ok"][0]["title"], "Song");
  EXPECT_EQ(first[3], R"({"ok":null})");
  EXPECT_EQ(first[4], R"({"ok":[]})");
  const std::string log = [&] {
    std::ifstream in(data_ / "corvane" / "preferences" / "word_timing.csv");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_TRUE(log.starts_with("ts,song_id,word,raw_time_secs,chosen_kind,chosen_time_secs,all_kinds,all_times\n"));
  // Only the end is compared, since the leading ts field is not known in advance. The two lists
  // are joined with "|" and their times written with six decimals, unlike the single times.
  EXPECT_TRUE(log.ends_with(",1,hey,1.5,onset,1.52,raw|onset,1.500000|1.520000\n")) << log;

  // The library outlives the tool; its song goes once its file is gone.
  fs::remove(song);
  // A new process, so the song can only come from the library on disk. The listing after the
  // pruning shows that the entry itself is gone, not just counted.
  const auto second = run(dir_.path(), {R"({"cmd": "library_prune_missing"})", R"({"cmd": "library_list"})"}, env_);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0],
            R"({"ok":{"removed":1,"kept":0,"removed_titles":[)" + Json("Song (" + song.string() + ")").dump() + "]}}");
  EXPECT_EQ(second[1], R"({"ok":[]})");
}

// The reader stops at a NUL byte as at the end of its input; the rest of
// such a line must not be dropped silently.
TEST_F(CorvaneCmd, ALineHoldingANulByteIsRefused) {
  // The NUL is appended as a char; inside a literal it would end the string when converted.
  // Writing a std::string to the script keeps it.
  const std::string hidden = std::string(R"({"cmd": "app_data_dir"})") + '\0' + R"({"cmd": "library_clear_all"})";
  const auto lines = run(dir_.path(), {hidden, R"({"cmd": "user_home_dir"})"}, env_);
  ASSERT_EQ(lines.size(), 2u);
  // The request before the NUL has 23 characters, so the NUL stands at column 24, counted from 1.
  EXPECT_EQ(lines[0], R"({"err":"invalid request: NUL byte at column 24"})");
  EXPECT_EQ(lines[1], R"({"ok":)" + Json(home_.string()).dump() + "}");
  // app_data_dir creates this folder when it runs, so its absence shows that the first half was
  // not carried out.
  EXPECT_FALSE(fs::exists(data_ / "corvane")) << "the request before the NUL ran";
}

TEST_F(CorvaneCmd, AStartUpFailureNamesTheDatabaseFile) {
  const fs::path db = data_ / "com.corvane.app" / "library.db";
  fs::create_directories(db);  // a folder where the database should be
  // run_tool instead of run, because an exit status of 1 is the expected outcome here.
  const auto result = run_tool(dir_.path(), {R"({"cmd": "app_data_dir"})"}, env_);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->exit_status, 1);
  const std::string error = result->stderr_text;
  // The database's own message in the middle is left open; only the fixed start and the file name
  // at the end are checked.
  EXPECT_TRUE(error.starts_with("Failed to initialize song library: DB ")) << error;
  EXPECT_TRUE(error.ends_with(" (database file: " + db.string() + ")\n")) << error;
}

TEST_F(CorvaneCmd, TheProducerTagLineShowsControlCharactersEscaped) {
  // A real line feed in the folder name. Standard error must show it as a backslash and an n, so
  // the message stays one line, while the file itself is looked up under the unescaped name.
  const fs::path data = dir_.path() / "da\nta";
  const auto result =
      run_tool(dir_.path(), {R"({"cmd": "save_producer_tag", "args": {"samples": [0.1], "sampleRate": 44100}})"},
               {{"XDG_DATA_HOME", data.string()}, {"HOME", home_.string()}});
  ASSERT_TRUE(result && result->success()) << (result ? result->stderr_text : result.error());
  EXPECT_EQ(result->stderr_text,
            "[Corvane] Producer tag saved to " + dir_.path().string() + "/da\\nta/com.corvane.app/producer_tag.wav\n");
  EXPECT_TRUE(fs::is_regular_file(data / "com.corvane.app" / "producer_tag.wav"));
}

}  // namespace
