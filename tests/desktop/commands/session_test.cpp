// The session commands: a session built through them from two library
// songs renders to a WAV file whose length, rate and levels match closed
// forms (read back with ffprobe and python3); every error text of the
// thirteen commands; and the answers and stored values of each edit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "platform/dirs.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/wav.h"
#include "session/files.h"
#include "session/model.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_faults.h"
#include "tests/support/library_db.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::shown;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using testsupport::file_contents;

// The RMS, the peak and the zero crossings per second of each channel of a
// 16-bit WAV file within [from, to) seconds, measured by python3.
constexpr const char* kMeasure = R"(
import json, sys, wave, array, math
w = wave.open(sys.argv[1], 'rb')
ch, rate, n = w.getnchannels(), w.getframerate(), w.getnframes()
data = array.array('h', w.readframes(n))
out = []
for spec in sys.argv[2:]:
    a, b = (int(float(x) * rate) for x in spec.split(':'))
    per = []
    for c in range(ch):
        s = [data[i * ch + c] / 32767.0 for i in range(a, b)]
        crossings = sum(1 for i in range(1, len(s)) if (s[i - 1] < 0) != (s[i] < 0))
        per.append({'rms': math.sqrt(sum(x * x for x in s) / len(s)), 'peak': max(abs(x) for x in s),
                    'crossings_per_sec': crossings * rate / len(s)})
    out.append(per)
print(json.dumps({'channels': ch, 'rate': rate, 'frames': n, 'sampwidth': w.getsampwidth(), 'windows': out}))
)";

// Runs the script with the file as its first argument and each window as "from:to" in seconds
// after it; the answer lists windows, then channels, in that order. A failed run is recorded as a
// test failure and gives null, and output that does not parse gives null too, so a caller must
// check for an object before indexing.
Json measure(const fs::path& wav, const std::vector<std::string>& windows) {
  std::vector<std::string> argv = {"python3", "-c", kMeasure, wav.string()};
  argv.insert(argv.end(), windows.begin(), windows.end());
  const auto r = platform::run_process(argv);
  if (!r || !r->success()) {
    // The two cases differ: a process that ran and failed explains itself on its error stream,
    // while one that could not be run has just the error of the call.
    ADD_FAILURE() << "python3: " << (r ? r->stderr_text : r.error());
    return nullptr;
  }
  return platform::json::parse(r->stdout_text).value_or(nullptr);
}

// Two songs in a library of their own, with stored words on the first:
// a 440 Hz stereo sine at 0.5 (44.1 kHz, 8 s) singing "Hello big World" at
// 1, 2 and 3 s, and a 1 kHz mono sine at 0.8 (48 kHz, 6 s).
class SessionCommands : public ::testing::Test {
 protected:
  // Writes both songs to disk before adding them to the library, which holds their paths. The
  // rates differ on purpose for the render test: at 44.1 kHz the vocal fits as it is, while the
  // bed needs converting. A failed ASSERT in here keeps the test body from running.
  void SetUp() override {
    const auto tone = testsupport::sine(440.0, 8.0, 44100, 0.5f);
    testsupport::write_float_wav(dir_.path() / "vocal.wav", {tone, tone, 44100});
    const auto bed = testsupport::sine(1000.0, 6.0, 48000, 0.8f);
    ASSERT_TRUE(platform::write_wav(dir_.path() / "bed.wav", 1, 48000, std::span<const float>(bed)));
    vocal_ = db_.add((dir_.path() / "vocal.wav").string(), "Vocal");
    bed_ = db_.add((dir_.path() / "bed.wav").string(), "Bed");
    ASSERT_TRUE(db_.library().store_lyrics(vocal_, testsupport::words_at_seconds({"Hello", "big", "World"})));
  }

  // Gives a path inside the test's own folder without creating anything, so it also serves for
  // files that must be missing.
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  Answer run(std::string_view name, const Json& args) { return call(host_, name, args.dump()); }
  // The answer of a call that must succeed.
  Json ok(std::string_view name, const Json& args) {
    const Answer a = run(name, args);
    // The streamed message is evaluated just when the check fails, so error() is not asked of an
    // answer that holds a value. The failure does not stop the test; the caller goes on with null.
    EXPECT_TRUE(a) << name << ": " << a.error();
    return a.value_or(nullptr);
  }
  // Reads the stored file with the session model itself, not through a command, so a test can
  // check fields that the commands do not answer. A file that does not parse fails the test and
  // gives a default session, which has no tracks to index.
  session::LyricSession load(const fs::path& path) {
    auto s = session::LyricSession::from_json(file_contents(path));
    EXPECT_TRUE(s) << s.error().text();
    return s.value_or(session::LyricSession{});
  }

  platform::ScopedTempDir dir_;
  testsupport::LibraryDb db_;
  std::int64_t vocal_ = 0;
  std::int64_t bed_ = 0;
  // Must stay below db_, from which it is initialised. Members are destroyed in reverse order, so
  // the host ends first, while the database and the folder with the songs still exist.
  CommandHost host_{db_.library()};
};

// Builds one session step by step and then checks it three times: as stored, as the render
// describes itself, and as outside tools measure the file. On the timeline the phrase fills 0.5 to
// 3.0 s and the bed 3.5 to 5.5 s, so each can be measured alone and the gap between them must be
// silent.
TEST_F(SessionCommands, ASessionBuiltThroughTheCommandsRendersToItsClosedForms) {
  const std::string path = at("set.json").string();
  const Json created = ok("session_new", {{"path", path}, {"title", "Hello set"}, {"bpm", 120}, {"sampleRate", 44100}});
  const std::string session_id = created["id"].get<std::string>();
  const std::string vox = ok("session_add_track", {{"path", path}, {"name", "Vox"}})["id"];
  const std::string bed = ok("session_add_track", {{"path", path}, {"name", "Bed"}})["id"];

  // "hello big world": the cut from 1.0 s to 3.5 s of the vocal, placed at
  // 0.3 s; with a 0.5 s grid it then moves from 0.74 s to 0.5 s.
  const Json phrase =
      ok("session_insert_phrase", {{"path", path}, {"trackId", vox}, {"text", "hello, BIG world!"}, {"atSecs", 0.3}});
  ASSERT_TRUE(phrase.is_object());
  const std::string phrase_block = phrase["id"];
  // At 120 bpm a beat lasts 60 / 120 = 0.5 s, which is the grid step here. The move to 0.74 s is
  // 1.48 steps, rounds to 1 and lands on 0.5 s. The grid is set after the insertion, so the first
  // placement at 0.3 s is not snapped.
  EXPECT_EQ(ok("session_set_snap_subdivision", {{"path", path}, {"subdivision", 4}}), nullptr);
  EXPECT_EQ(ok("session_move_block", {{"path", path}, {"blockId", phrase_block}, {"newStartSecs", 0.74}}), nullptr);

  // 2 s of the bed from 0.5 s, at 3.3 s snapped to 3.5 s, at gain 0.5,
  // faded in over 0.5 s, and its track 6 dB down.
  const Json section = ok("session_insert_section", {{"path", path},
                                                     {"trackId", bed},
                                                     {"songId", bed_},
                                                     {"sourceStartSecs", 0.5},
                                                     {"sourceEndSecs", 2.5},
                                                     {"atSessionSecs", 3.3}});
  // Inserting a section answers the bare block id as a string, unlike inserting a phrase, which
  // answers an object with an id field. The 3.3 s asked for are 6.6 grid steps, so the block
  // starts at step 7, 3.5 s.
  ASSERT_TRUE(section.is_string());
  const std::string bed_block = section;
  ok("session_set_block_gain", {{"path", path}, {"blockId", bed_block}, {"gain", 0.5}});
  ok("session_set_block_fades", {{"path", path}, {"blockId", bed_block}, {"fadeInSecs", 0.5}, {"fadeOutSecs", -1}});
  // The level in dB is computed as -20 log10(2), about -6.02, so that it halves the amplitude
  // exactly and the expected levels below can be written as plain products.
  ok("session_add_effect", {{"path", path},
                            {"target", {{"scope", "track"}, {"id", bed}}},
                            {"kind", "gain"},
                            {"params", {{"db", -20.0 * std::log10(2.0)}}}});

  // The duration is the end of the last block: the bed starts at 3.5 s and lasts 2.5 - 0.5 = 2 s,
  // which gives 5.50.
  EXPECT_EQ(ok("session_validate", {{"sessionPath", path}}),
            "schema=corvane-session/1  id=" + session_id + "  tracks=2  duration=5.50s");
  const session::LyricSession stored = load(path);
  // Tracks keep the order in which they were added, so index 0 is the vocal and 1 the bed. The
  // starts are compared exactly, since 0.5 and 3.5 have exact binary forms.
  EXPECT_EQ(stored.tracks[0].blocks[0].start_in_session_secs, 0.5);
  ASSERT_EQ(stored.tracks[0].blocks[0].words.size(), 3u);
  EXPECT_EQ(stored.tracks[0].blocks[0].words[2].text, "world");  // as the library stores it
  EXPECT_EQ(stored.tracks[1].blocks[0].start_in_session_secs, 3.5);
  // The fade-out was given as -1, and a negative fade is stored as 0.
  EXPECT_EQ(stored.tracks[1].blocks[0].fade_out_secs, 0.0);

  // Nothing has created the folder "renders", so the render must make it. Creating a session in a
  // missing folder is an error instead, as the table of error texts shows.
  const fs::path out = at("renders") / "set.wav";
  const Json info = ok("session_render", {{"sessionPath", path}, {"outPath", out.string()}});
  // The keys are collected into a list and compared as one, so a changed order fails just as a
  // missing or extra key does.
  std::vector<std::string> keys;
  for (const auto& [k, v] : info.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"out_path", "duration_secs", "sample_rate", "channels", "peak"}));
  EXPECT_EQ(info["out_path"], out.string());
  EXPECT_EQ(info["duration_secs"], 5.5);
  EXPECT_EQ(info["sample_rate"], 44100);
  EXPECT_EQ(info["channels"], 2);
  // The blocks do not overlap, so the peak is that of the louder one. The vocal reaches 0.5 ×
  // 0.707 = 0.354 in each channel, the bed just 0.8 × 0.5 × 0.5 × 0.707 = 0.141.
  EXPECT_NEAR(info["peak"].get<double>(), 0.5 * std::sqrt(0.5), 1e-3);

  // Asks a second program about the header and the frame count, so the file is not judged by the
  // answer of the command that wrote it.
  const auto stream = testsupport::ffprobe_stream(out);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->codec, "pcm_s16le");
  EXPECT_EQ(stream->sample_rate, 44100u);
  EXPECT_EQ(stream->channels, 2);
  EXPECT_EQ(stream->frames, 242550);  // ceil(5.5 × 44100)

  // The phrase alone, silence, the bed alone after its fade.
  const Json m = measure(out, {"1.0:2.9", "3.05:3.45", "4.1:5.4"});
  ASSERT_TRUE(m.is_object());
  // Two bytes per sample is also what the script assumes when it reads the data as 16-bit
  // integers, so the levels below mean something only if this holds.
  EXPECT_EQ(m["sampwidth"], 2);
  for (int c = 0; c < 2; ++c) {
    const Json& phrase_level = m["windows"][0][c];
    // The RMS of a sine is its peak divided by the square root of 2: 0.354 / 1.414 = 0.25. The
    // window from 1.0 to 2.9 s stays clear of both ends of the phrase.
    EXPECT_NEAR(phrase_level["rms"].get<double>(), 0.5 * std::sqrt(0.5) / std::sqrt(2.0), 0.002);  // 0.25
    // A sine crosses zero twice per cycle, so 440 Hz gives 880 crossings per second.
    EXPECT_NEAR(phrase_level["crossings_per_sec"].get<double>(), 880.0, 5.0);
    // The window lies between the phrase's end at 3.0 s and the bed's start at 3.5 s. The peak
    // must be exactly zero, so neither block may spill into the gap.
    EXPECT_EQ(m["windows"][1][c]["peak"], 0.0);
    const Json& bed_level = m["windows"][2][c];
    // 0.8 × 0.5 × 0.5 × 0.707, its RMS 0.1; the cut keeps its pitch.
    EXPECT_NEAR(bed_level["rms"].get<double>(), 0.1, 0.002);
    // Twice 1000 Hz. Played at 44.1 kHz without conversion, the 48 kHz samples would sound at
    // 918.75 Hz and give about 1837 crossings, far outside the tolerance.
    EXPECT_NEAR(bed_level["crossings_per_sec"].get<double>(), 2000.0, 5.0);
  }

  // Rendering again over the same file gives the same bytes.
  const std::string first = file_contents(out);
  ok("session_render", {{"sessionPath", path}, {"outPath", out.string()}});
  EXPECT_EQ(file_contents(out), first);
}

// Runs a table of calls that must fail and compares each error text in full. The calls share one
// valid session with a single track, and as none of them may change it, the cases do not depend on
// their order.
TEST_F(SessionCommands, EveryErrorText) {
  const std::string path = at("s.json").string();
  const std::string missing = at("missing.json").string();
  // The session has to exist before a track can be added, so both calls sit in one initialiser and
  // the id can stay const.
  const std::string vox = [&] {
    ok("session_new", {{"path", path}, {"title", "Errors"}});
    return ok("session_add_track", {{"path", path}, {"name", "Vox"}})["id"].get<std::string>();
  }();
  // Another schema and no id. The expected answer names the missing id, at column 30, which is the
  // closing brace of this text, and says nothing of the schema.
  std::ofstream(at("v2.json")) << R"({"schema":"corvane-session/2"})";
  const std::string v2 = at("v2.json").string();
  // The folder is not created anywhere in the test, so a write into it fails for want of a parent,
  // which is a different case from reading a missing file in a folder that exists.
  const std::string nowhere = (at("nowhere") / "s.json").string();
  const std::string read_missing = "read " + missing + ": No such file or directory (os error 2)";
  const Json bad_block = {{"path", path}, {"blockId", "block:x"}};

  // The answers are written without the "err: " that shown puts before an error; the loop adds it.
  // The arguments are kept as JSON, so that wrong types and missing keys can be expressed as the
  // page would send them.
  const struct {
    const char* command;
    Json args;
    std::string answer;
  } cases[] = {
      {"session_new", {{"path", nowhere}, {"title", "t"}}, "write " + nowhere + ": No such file or directory"},
      {"session_new",
       {{"path", path}, {"title", "t"}, {"bars", -1}},
       "invalid args `bars` for command `session_new`: invalid value: integer `-1`, expected u32"},
      // Tempos that would make every snapped time infinite or NaN.
      {"session_new",
       {{"path", path}, {"title", "t"}, {"bpm", 5e-324}},
       "invalid args `bpm` for command `session_new`: invalid value: floating point `5e-324`, "
       "expected a tempo from 20 to 400 bpm"},
      {"session_new",
       {{"path", path}, {"title", "t"}, {"bpm", 0}},
       "invalid args `bpm` for command `session_new`: invalid value: floating point `0.0`, "
       "expected a tempo from 20 to 400 bpm"},
      {"session_new",
       {{"path", path}, {"title", "t"}, {"bpm", -120}},
       "invalid args `bpm` for command `session_new`: invalid value: floating point `-120.0`, "
       "expected a tempo from 20 to 400 bpm"},
      {"session_new",
       {{"path", path}, {"title", "t"}, {"bpm", 1e308}},
       "invalid args `bpm` for command `session_new`: invalid value: floating point `1e+308`, "
       "expected a tempo from 20 to 400 bpm"},
      {"session_new",
       {{"path", path}, {"title", "t"}, {"bpm", 400.5}},
       "invalid args `bpm` for command `session_new`: invalid value: floating point `400.5`, "
       "expected a tempo from 20 to 400 bpm"},
      // A quoted id from the page is cut short.
      {"session_move_block",
       {{"path", path}, {"blockId", std::string(100000, 'b')}, {"newStartSecs", 0}},
       "move_block: block not found: " + std::string(300, 'b') + "\u2026"},
      {"session_set_block_fades",
       {{"path", path}, {"blockId", std::string(100000, 'b')}, {"fadeInSecs", 0}, {"fadeOutSecs", 0}},
       "block not found: " + std::string(300, 'b') + "\u2026"},
      {"session_load", {{"path", missing}}, read_missing},
      {"session_validate", {{"sessionPath", missing}}, read_missing},
      {"session_validate",
       {{"sessionPath", v2}},
       "parse " + v2 + ": json error: missing field `id` at line 1, column 30"},
      {"session_add_track", {{"path", missing}, {"name", "x"}}, read_missing},
      {"session_insert_phrase", {{"path", missing}, {"trackId", vox}, {"text", "hello"}, {"atSecs", 0}}, read_missing},
      {"session_insert_phrase",
       {{"path", path}, {"trackId", vox}, {"text", "goodbye"}, {"atSecs", 0}},
       "insert_phrase: library lookup failed: no library hit for \"goodbye\""},
      {"session_insert_phrase",
       {{"path", path}, {"trackId", vox}, {"text", "?!"}, {"atSecs", 0}},
       "insert_phrase: library lookup failed: empty phrase"},
      {"session_insert_phrase",
       {{"path", path}, {"trackId", "track:x"}, {"text", "hello"}, {"atSecs", 0}},
       "insert_phrase: track not found: track:x"},
      {"session_insert_phrase",
       {{"path", path}, {"trackId", vox}, {"text", "hello"}, {"atSecs", "0"}},
       "invalid args `atSecs` for command `session_insert_phrase`: invalid type: string \"0\", expected f64"},
      {"session_insert_section",
       {{"path", missing},
        {"trackId", vox},
        {"songId", 1},
        {"sourceStartSecs", 0},
        {"sourceEndSecs", 1},
        {"atSessionSecs", 0}},
       read_missing},
      {"session_insert_section",
       {{"path", path},
        {"trackId", "track:x"},
        {"songId", 1},
        {"sourceStartSecs", 0},
        {"sourceEndSecs", 1},
        {"atSessionSecs", 0}},
       "insert_section: track not found: track:x"},
      {"session_insert_section",
       {{"path", path},
        {"trackId", vox},
        {"songId", 1.5},
        {"sourceStartSecs", 0},
        {"sourceEndSecs", 1},
        {"atSessionSecs", 0}},
       "invalid args `songId` for command `session_insert_section`: invalid type: floating point `1.5`, expected i64"},
      {"session_move_block", {{"path", missing}, {"blockId", "block:x"}, {"newStartSecs", 1}}, read_missing},
      {"session_move_block",
       {{"path", path}, {"blockId", "block:x"}, {"newStartSecs", 1}},
       "move_block: block not found: block:x"},
      {"session_delete_block", {{"path", missing}, {"blockId", "block:x"}}, read_missing},
      {"session_delete_block", bad_block, "delete_block: block not found: block:x"},
      {"session_set_block_gain", {{"path", missing}, {"blockId", "block:x"}, {"gain", 1}}, read_missing},
      {"session_set_block_gain",
       {{"path", path}, {"blockId", "block:x"}, {"gain", 1}},
       "set_block_gain: block not found: block:x"},
      {"session_set_block_gain",
       {{"path", path}, {"blockId", "block:x"}, {"gain", 1e39}},
       "invalid args `gain` for command `session_set_block_gain`: invalid value: floating point `1e+39`, expected f32"},
      {"session_set_block_fades",
       {{"path", missing}, {"blockId", "block:x"}, {"fadeInSecs", 0}, {"fadeOutSecs", 0}},
       read_missing},
      {"session_set_block_fades",
       {{"path", path}, {"blockId", "block:x"}, {"fadeInSecs", 0}, {"fadeOutSecs", 0}},
       "block not found: block:x"},
      {"session_set_snap_subdivision", {{"path", missing}, {"subdivision", 4}}, read_missing},
      {"session_set_snap_subdivision",
       {{"path", path}, {"subdivision", 4.5}},
       "invalid args `subdivision` for command `session_set_snap_subdivision`: invalid type: floating point `4.5`, "
       "expected u32"},
      // The file is read before the target is resolved.
      {"session_add_effect",
       {{"path", missing}, {"target", {{"scope", "nowhere"}}}, {"kind", "gain"}, {"params", nullptr}},
       read_missing},
      {"session_add_effect",
       {{"path", path}, {"target", {{"scope", "block"}}}, {"kind", "gain"}, {"params", {}}},
       "block scope requires id"},
      {"session_add_effect",
       {{"path", path}, {"target", {{"scope", "track"}, {"id", nullptr}}}, {"kind", "gain"}, {"params", {}}},
       "track scope requires id"},
      {"session_add_effect",
       {{"path", path}, {"target", {"Master", nullptr}}, {"kind", "gain"}, {"params", {}}},
       "unknown effect scope: Master"},
      {"session_add_effect",
       {{"path", path}, {"target", {{"scope", "track"}, {"id", "track:x"}}}, {"kind", "gain"}, {"params", {}}},
       "add_effect: track not found: track:x"},
      {"session_add_effect",
       {{"path", path}, {"target", {{"scope", "block"}, {"id", "block:x"}}}, {"kind", "gain"}, {"params", {}}},
       "add_effect: block not found: block:x"},
      {"session_add_effect",
       {{"path", path}, {"target", {{"id", "block:x"}}}, {"kind", "gain"}, {"params", {}}},
       "invalid args `target` for command `session_add_effect`: missing field `scope`"},
      {"session_add_effect",
       {{"path", path}, {"target", {{"scope", "master"}}}, {"kind", "gain"}},
       "invalid args `params` for command `session_add_effect`: command session_add_effect missing required key "
       "params"},
      {"session_render", {{"sessionPath", missing}, {"outPath", at("o.wav").string()}}, read_missing},
      {"session_render",
       {{"sessionPath", v2}, {"outPath", at("o.wav").string()}},
       "parse " + v2 + ": json error: missing field `id` at line 1, column 30"},
      {"session_render",
       {{"sessionPath", path}, {"outPath", path}},
       "outPath is the session file, not overwritten: " + path},
      {"session_render",
       {{"sessionPath", path}, {"outPath", (at(".") / "s.json").string()}},
       "outPath is the session file, not overwritten: " + (at(".") / "s.json").string()},
  };
  // Taken after the track was added, so it is the state that each refused call must leave behind,
  // byte for byte.
  const std::string before = file_contents(path);
  for (const auto& c : cases) {
    EXPECT_EQ(shown(run(c.command, c.args)), "err: " + c.answer) << c.command << " " << c.args.dump();
    // Compared after each call and not once at the end, so that a call that changes the file is
    // named in the failure.
    EXPECT_EQ(file_contents(path), before) << c.command << " " << c.args.dump();
  }
  // Reading a missing session must not create it, a refused render must leave no output file, and
  // a refused session_new must not create the parent folder.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(at("o.wav")));
  EXPECT_FALSE(fs::exists(at("nowhere")));
}

// Edits that would grow a session past what can be read back are refused
// and leave the file as it was, so the session stays loadable and
// editable: tracks with names of 8 MiB, added until one does not fit.
TEST_F(SessionCommands, ASessionNeverGrowsPastWhatCanBeRead) {
  // Each name takes 8388608 bytes and the limit is 33554432, exactly four names. The JSON around
  // them needs room as well, so three tracks fit and the fourth is refused.
  const fs::path path = at("big.json");
  ok("session_new", {{"path", path.string()}, {"title", "t"}});
  const std::string name(8u << 20, 'n');
  std::string refused;
  int added = 0;
  // Stops at the first refusal; the bound of 8 just keeps the loop finite if no call is refused.
  for (int i = 0; i < 8 && refused.empty(); ++i) {
    const std::string before = file_contents(path);
    const Answer a = run("session_add_track", {{"path", path.string()}, {"name", name}});
    if (a) {
      ++added;
    } else {
      refused = a.error();
      // The refused edit must leave the earlier contents whole, which means the size is settled
      // before the stored file is replaced.
      EXPECT_EQ(file_contents(path), before);
    }
  }
  EXPECT_EQ(refused, "write " + path.string() + ": larger than 33554432 bytes");
  EXPECT_EQ(added, 3);
  EXPECT_LE(fs::file_size(path), session::kMaxSessionFileBytes);
  // A file at the edge of the limit must still be readable, and an edit small enough to fit must
  // still go through after the refusal.
  EXPECT_TRUE(run("session_validate", {{"sessionPath", path.string()}}));
  EXPECT_TRUE(run("session_add_track", {{"path", path.string()}, {"name", "v"}}));
  // A new session too large from the start is not written at all.
  const fs::path fresh = at("fresh.json");
  // The title alone is 33 MiB, above the limit of 32 MiB.
  EXPECT_EQ(shown(run("session_new", {{"path", fresh.string()}, {"title", std::string(33u << 20, 't')}})),
            "err: write " + fresh.string() + ": larger than 33554432 bytes");
  EXPECT_FALSE(fs::exists(fresh));
}

// Walks one session through the ways a render can fail, with a successful silent render early on
// whose bytes are compared again later. The steps build on each other: the mute flag, the blocks
// and the broken song file carry over from one check to the next.
TEST_F(SessionCommands, RenderErrorsNameTheFailingBlock) {
  const std::string path = at("r.json").string();
  ok("session_new", {{"path", path}, {"title", "Render errors"}});
  const std::string vox = ok("session_add_track", {{"path", path}, {"name", "Vox"}})["id"];
  const std::string out = at("r.wav").string();
  const Json render = {{"sessionPath", path}, {"outPath", out}};

  // A song the library does not hold, on a muted track, is never looked up.
  const std::string gone = ok("session_insert_section", {{"path", path},
                                                         {"trackId", vox},
                                                         {"songId", 999},
                                                         {"sourceStartSecs", 0},
                                                         {"sourceEndSecs", 1},
                                                         {"atSessionSecs", 0}});
  // Inserting the section was accepted although the library has no song 999; the missing song is
  // reported by the render.
  EXPECT_EQ(shown(run("session_render", render)), "err: render: library lookup failed: song_id 999 not in library");
  // The flag is changed in the stored file through the session model. The temporary stream closes
  // at the end of its statement, so the text is on disk before the next command reads it.
  session::LyricSession muted = load(path);
  muted.tracks[0].mute = true;
  std::ofstream(path, std::ios::trunc) << muted.to_json().value();
  EXPECT_TRUE(run("session_render", render));
  // Kept as the reference for the check further down that the failed renders leave the existing
  // output alone.
  const std::string silence = file_contents(out);
  // Without this the unknown song would fail again once the track is unmuted and would hide the
  // errors meant for the next block.
  ok("session_delete_block", {{"path", path}, {"blockId", gone}});

  // Without a library every block fails at its lookup, after the parse.
  session::LyricSession unmuted = load(path);
  unmuted.tracks[0].mute = false;
  std::ofstream(path, std::ios::trunc) << unmuted.to_json().value();
  // The vocal lasts 8 s, so the range from 20 to 21 s lies wholly behind its end. The insertion
  // takes it, and the render finds that nothing is left to play.
  ok("session_insert_section", {{"path", path},
                                {"trackId", vox},
                                {"songId", vocal_},
                                {"sourceStartSecs", 20},
                                {"sourceEndSecs", 21},
                                {"atSessionSecs", 0}});
  EXPECT_EQ(shown(run("session_render", render)), "err: render: invalid session: empty source range");
  CommandHost without(std::nullopt);
  // The same session now fails earlier than with a library: the lookup error comes in place of the
  // empty range, because the source range can be judged just when the song is found.
  EXPECT_EQ(shown(call(without, "session_render", render.dump())),
            "err: render: library lookup failed: song_id " + std::to_string(vocal_) + " not in library");
  // A phrase needs the library to find its words, so here its absence is an error of its own. The
  // session file does not exist either, yet the answer is about the library, so that is checked
  // before the file is read.
  EXPECT_EQ(
      shown(call(without, "session_insert_phrase",
                 Json{{"path", at("none.json").string()}, {"trackId", vox}, {"text", "hello"}, {"atSecs", 0}}.dump())),
      "err: Library not initialized");

  // A file whose song cannot be decoded; and a session asking for more than
  // a render may hold.
  std::ofstream(at("vocal.wav"), std::ios::trunc) << "no longer audio";
  // The block still has its range behind the song's end, but the decode error is what comes back,
  // so decoding goes before the range check.
  EXPECT_EQ(shown(run("session_render", render)),
            "err: render: audio decode error: unsupported format or no audio tracks found");
  session::LyricSession huge = load(path);
  huge.sample_rate = 1000;
  std::ofstream(path, std::ios::trunc) << huge.to_json().value();
  // The song file is still broken at this point, so this answer also shows that the sample rate is
  // checked before a song is decoded.
  EXPECT_EQ(shown(run("session_render", render)),
            "err: render: invalid session: sample rate 1000 Hz is outside 8000 to 384000 Hz");
  // None of the failures touched the earlier render.
  EXPECT_EQ(file_contents(out), silence);

  // A write that the system cuts short.
  const std::string edited = file_contents(path);
  {
    // The session is longer than 64 bytes, so the write fails part way with the system's text for
    // a file that is too large. The braces end the limit's life before the checks that follow.
    testsupport::FileSizeLimit limit(64);
    EXPECT_EQ(shown(run("session_add_track", {{"path", path}, {"name", "More"}})),
              "err: write " + path + ": File too large");
  }
  // A write that fails half way must not damage the stored session, which rules out truncating the
  // file and writing in place.
  EXPECT_EQ(file_contents(path), edited);
}

// Follows one session through the edits and reads the file back after them, since several commands
// answer just null. It covers defaults, values that are clamped and values that are stored as
// given.
TEST_F(SessionCommands, AnswersAndStoredValuesOfEachCommand) {
  const std::string path = at("a.json").string();
  // Creating a session replaces whatever lies at the path, so the unreadable text must cause no
  // error.
  std::ofstream(path) << "not a session, and never read";
  const Json created = ok("session_new", {{"path", path}, {"title", "Défaut"}, {"bars", 16}});
  ASSERT_TRUE(created.is_object());
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(created["id"].get<std::string>().size(), 26u);
  session::LyricSession s = load(path);
  // No sample rate and no tempo were passed: the rate falls back to 48000, while the tempo stays
  // unset instead of taking a default.
  EXPECT_EQ(s.sample_rate, 48000u);
  EXPECT_EQ(s.bars, 16u);
  EXPECT_FALSE(s.bpm);
  // The slowest and the fastest tempo a session takes.
  for (const double bpm : {20.0, 400.0}) {
    // Written to a file of its own, so the session in s and the one at path are not disturbed.
    // Both ends of the range belong to it; the table of errors holds 400.5 as just outside.
    ok("session_new", {{"path", at("tempo.json").string()}, {"title", "t"}, {"bpm", bpm}});
    EXPECT_EQ(load(at("tempo.json")).bpm, bpm);
  }
  EXPECT_EQ(s.metadata.created_by, "desktop");
  EXPECT_FALSE(s.metadata.agent_prompt);
  // Loading answers the text of the file as it is, without parsing it, which is why plain text
  // comes back unchanged too.
  EXPECT_EQ(ok("session_load", {{"path", path}}), file_contents(path));
  std::ofstream(at("other.txt")) << "just text";
  EXPECT_EQ(ok("session_load", {{"path", at("other.txt").string()}}), "just text");

  const std::string vox = ok("session_add_track", {{"path", path}, {"name", "Vox"}})["id"];
  // A second track with the same name is accepted; tracks are told apart by their ids. With no
  // blocks the duration is 0.
  ok("session_add_track", {{"path", path}, {"name", "Vox"}});
  EXPECT_EQ(ok("session_validate", {{"sessionPath", path}}),
            "schema=corvane-session/1  id=" + created["id"].get<std::string>() + "  tracks=2  duration=0.00s");

  const std::string block =
      ok("session_insert_phrase",
         {{"path", path}, {"trackId", vox}, {"text", "big World"}, {"atSecs", 1.25}, {"preferSongId", bed_}})["id"];
  s = load(path);
  EXPECT_EQ(s.tracks[0].blocks[0].id, block);
  // The preferred song has no words stored, so the preference is no more than a wish and the
  // phrase comes from the song that does hold it.
  EXPECT_EQ(s.tracks[0].blocks[0].source.song_id, vocal_);
  // "big" starts at 2 s and "World" at 3 s, and the cut ends at 3.5 s. The block therefore lasts
  // 1.5 s and, placed at 1.25 s, ends the session at 2.75 s. With no tempo set, the start is not
  // moved to a grid.
  EXPECT_EQ(s.tracks[0].blocks[0].source.start_secs, 2.0);
  EXPECT_EQ(s.tracks[0].blocks[0].source.end_secs, 3.5);
  EXPECT_EQ(s.duration_secs, 2.75);

  // The negative fade-in becomes 0, but the fade-out of 2 s is stored as given although the block
  // lasts 1.5 s. The negative gain is kept as well, and none of this changes the duration.
  ok("session_set_block_fades", {{"path", path}, {"blockId", block}, {"fadeInSecs", -1}, {"fadeOutSecs", 2}});
  ok("session_set_block_gain", {{"path", path}, {"blockId", block}, {"gain", -0.25}});
  s = load(path);
  EXPECT_EQ(s.tracks[0].blocks[0].fade_in_secs, 0.0);
  EXPECT_EQ(s.tracks[0].blocks[0].fade_out_secs, 2.0);
  EXPECT_EQ(s.tracks[0].blocks[0].gain, -0.25f);
  EXPECT_EQ(s.duration_secs, 2.75);

  // Zero is a stored value and differs from having none: null clears the field, and leaving the
  // key out is accepted and leaves it empty as well.
  ok("session_set_snap_subdivision", {{"path", path}, {"subdivision", 0}});
  EXPECT_EQ(load(path).snap_subdivision, 0u);
  ok("session_set_snap_subdivision", {{"path", path}, {"subdivision", nullptr}});
  EXPECT_FALSE(load(path).snap_subdivision);
  ok("session_set_snap_subdivision", {{"path", path}});
  EXPECT_FALSE(load(path).snap_subdivision);

  // The master scope needs no id and ignores one that is given. Among the parameters, numbers and
  // strings are kept, true and false become 1 and 0, and the list and the null are dropped.
  EXPECT_EQ(ok("session_add_effect", {{"path", path},
                                      {"target", {{"scope", "master"}, {"id", "ignored"}}},
                                      {"kind", "reverb"},
                                      {"params",
                                       {{"size", 2},
                                        {"wet", true},
                                        {"dry", false},
                                        {"name", "hall"},
                                        {"taps", Json::array({1, 2})},
                                        {"none", nullptr}}}}),
            nullptr);
  // The target may also be a list of scope and id in place of an object. Parameters that are not
  // an object count as none.
  ok("session_add_effect",
     {{"path", path}, {"target", Json::array({"block", block})}, {"kind", "pan_word"}, {"params", "not an object"}});
  s = load(path);
  ASSERT_EQ(s.master_effects.size(), 1u);
  EXPECT_EQ(s.master_effects[0].type, "reverb");
  const session::EffectParams expected = {{"dry", 0.0}, {"name", std::string("hall")}, {"size", 2.0}, {"wet", 1.0}};
  EXPECT_EQ(s.master_effects[0].params, expected);
  // An effect on a block is stored in its track's list, with the block's id as the parameter
  // scope_block_id, which is the one parameter here.
  ASSERT_EQ(s.tracks[0].effects.size(), 1u);
  EXPECT_EQ(s.tracks[0].effects[0].params, (session::EffectParams{{"scope_block_id", block}}));

  // A start before zero is moved to 0, so the block of 1.5 s now ends at 1.5 s.
  ok("session_move_block", {{"path", path}, {"blockId", block}, {"newStartSecs", -4}});
  EXPECT_EQ(load(path).duration_secs, 1.5);
  EXPECT_EQ(ok("session_delete_block", {{"path", path}, {"blockId", block}}), nullptr);
  s = load(path);
  // Deleting the last block brings the duration back to 0 and leaves both tracks in place.
  EXPECT_EQ(s.duration_secs, 0.0);
  EXPECT_EQ(s.tracks.size(), 2u);
}

}  // namespace
