// The session document's JSON form: what is read, what is refused with
// which message, and what is written.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/dirs.h"
#include "platform/process.h"
#include "session/model.h"

namespace session {
namespace {

// A small valid document: one track, one block, one word.
constexpr const char* kMinimal =
    R"({"schema": "corvane-session/1", "id": "S1", "title": "Night", "duration_secs": 12.5,)"
    R"( "tracks": [{"id": "track:1", "name": "Vox", "blocks": [{"id": "block:1",)"
    R"( "start_in_session_secs": 0.5, "duration_secs": 2, "source": {"song_id": 7,)"
    R"( "start_secs": 30, "end_secs": 32}, "words": [{"text": "love", "start": 0.1, "end": 0.4}]}]}],)"
    R"( "metadata": {"created_at": "@1700000000"}})";

// kMinimal with its first `from` replaced by `to`.
std::string with(std::string from, std::string to) {
  // A `from` that does not occur fails the test and returns kMinimal unchanged, so a case cannot
  // pass unnoticed on unedited text. EXPECT is used because ASSERT returns without a value and
  // needs a void function.
  std::string text = kMinimal;
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SessionDocument, ReadsAMinimalDocumentWithEveryDefault) {
  const auto read = LyricSession::from_json(kMinimal);
  ASSERT_TRUE(read) << read.error().text();
  const LyricSession& s = *read;
  EXPECT_EQ(s.schema, "corvane-session/1");
  EXPECT_EQ(s.duration_secs, 12.5);
  // An optional field without a key stays empty, while rate, channels, gain and the like take a
  // set value.
  EXPECT_FALSE(s.bpm);
  EXPECT_FALSE(s.bars);
  EXPECT_FALSE(s.snap_subdivision);
  EXPECT_EQ(s.sample_rate, 44100u);
  EXPECT_EQ(s.channels, 2u);
  EXPECT_TRUE(s.master_effects.empty());
  ASSERT_EQ(s.tracks.size(), 1u);
  const LyricTrack& t = s.tracks[0];
  EXPECT_EQ(t.gain, 1.0f);
  EXPECT_EQ(t.pan, 0.0f);
  EXPECT_FALSE(t.mute);
  EXPECT_FALSE(t.solo);
  EXPECT_TRUE(t.effects.empty());
  ASSERT_EQ(t.blocks.size(), 1u);
  const LyricBlock& b = t.blocks[0];
  EXPECT_EQ(b.duration_secs, 2.0);  // an integer read into a float field
  EXPECT_EQ(b.source.song_id, 7);
  EXPECT_EQ(b.source.end_secs, 32.0);
  EXPECT_EQ(b.gain, 1.0f);
  EXPECT_EQ(b.pitch_shift_semitones, 0.0f);
  EXPECT_EQ(b.time_stretch, 1.0f);
  EXPECT_EQ(b.fade_in_secs, 0.0);
  EXPECT_EQ(b.fade_out_secs, 0.0);
  ASSERT_EQ(b.words.size(), 1u);
  EXPECT_EQ(b.words[0].text, "love");
  EXPECT_EQ(s.metadata.created_at, "@1700000000");
  EXPECT_FALSE(s.metadata.created_by);
  EXPECT_FALSE(s.metadata.tool_version);
}

TEST(SessionDocument, WritesEveryKeyInOrderWithDefaultsAndNulls) {
  // Keys a record does not have are dropped wherever they are.
  std::string text = with(R"("name": "Vox",)", R"("name": "Vox", "colour": "red", "x": {"y": [1, 2]},)");
  text = with(R"("created_at")", R"("note": 1, "created_at")");
  const auto read = LyricSession::from_json(text);
  ASSERT_TRUE(read) << read.error().text();
  const auto written = read->to_json();
  ASSERT_TRUE(written);
  // The form of a number follows the field, not the input: 2, 30 and 32 were read as integers and
  // come out as 2.0, 30.0 and 32.0, while song_id stays 7. Empty optionals are written as null and
  // empty lists as [], so no key of a record is left out.
  EXPECT_EQ(*written, R"({
  "schema": "corvane-session/1",
  "id": "S1",
  "title": "Night",
  "duration_secs": 12.5,
  "bpm": null,
  "bars": null,
  "sample_rate": 44100,
  "channels": 2,
  "snap_subdivision": null,
  "tracks": [
    {
      "id": "track:1",
      "name": "Vox",
      "gain": 1.0,
      "pan": 0.0,
      "mute": false,
      "solo": false,
      "blocks": [
        {
          "id": "block:1",
          "start_in_session_secs": 0.5,
          "duration_secs": 2.0,
          "source": {
            "song_id": 7,
            "start_secs": 30.0,
            "end_secs": 32.0
          },
          "words": [
            {
              "text": "love",
              "start": 0.1,
              "end": 0.4
            }
          ],
          "gain": 1.0,
          "pitch_shift_semitones": 0.0,
          "time_stretch": 1.0,
          "fade_in_secs": 0.0,
          "fade_out_secs": 0.0
        }
      ],
      "effects": []
    }
  ],
  "master_effects": [],
  "metadata": {
    "created_at": "@1700000000",
    "created_by": null,
    "agent_prompt": null,
    "tool_version": null
  }
})");
  // Written text reads back to the same text.
  const auto again = LyricSession::from_json(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->to_json().value(), *written);
}

TEST(SessionDocument, RecordsMayBeArraysInFieldOrder) {
  // Source and word as full arrays, the block with its five required
  // fields only, the track with seven (effects left to its default),
  // metadata with its one required field.
  const std::string text = R"(["corvane-session/1", "S2", "Arrays", 4.0, 128, 8, 48000, 1, 16,)"
                           R"( [["track:a", "A", 0.8, -0.5, true, true,)"
                           R"(   [["block:a", 1.0, 2.0, [3, 10.0, 12.0], [["hey", 0.0, 0.25]]]]]],)"
                           R"( [["gain", {"db": -6}]], ["@5"]])";
  const auto read = LyricSession::from_json(text);
  ASSERT_TRUE(read) << read.error().text();
  // The values 128, 8, 48000, 1 and 16 carry no names; their positions make them bpm, bars,
  // sample_rate, channels and snap_subdivision, the same order in which the keys are written.
  // Moving a field in a record would therefore change what such arrays mean.
  EXPECT_EQ(read->bpm, 128.0);
  EXPECT_EQ(read->bars, 8u);
  EXPECT_EQ(read->sample_rate, 48000u);
  EXPECT_EQ(read->channels, 1u);
  EXPECT_EQ(read->snap_subdivision, 16u);
  const LyricTrack& t = read->tracks.at(0);
  EXPECT_EQ(t.gain, 0.8f);
  EXPECT_EQ(t.pan, -0.5f);
  EXPECT_TRUE(t.mute);
  EXPECT_TRUE(t.solo);
  EXPECT_TRUE(t.effects.empty());
  const LyricBlock& b = t.blocks.at(0);
  EXPECT_EQ(b.source.song_id, 3);
  EXPECT_EQ(b.words.at(0).text, "hey");
  EXPECT_EQ(b.words.at(0).end, 0.25);
  EXPECT_EQ(b.gain, 1.0f);
  EXPECT_EQ(b.time_stretch, 1.0f);
  ASSERT_EQ(read->master_effects.size(), 1u);
  // Parameters are variants, and a JSON number is held as a double even when it is written as the
  // integer -6. std::get throws if another kind is held, so this also checks the kind.
  EXPECT_EQ(std::get<double>(read->master_effects[0].params.at("db")), -6.0);
  EXPECT_EQ(read->metadata.created_at, "@5");
  // A gain of 0.8 is written as 0.8, not as the widened f32 value.
  EXPECT_NE(read->to_json().value().find("\"gain\": 0.8,"), std::string::npos);
}

TEST(SessionDocument, EffectParametersKeepTheirCaseAndSortByName) {
  // The five pairs are given out of order, with one name twice and with B beside b, so merging,
  // case and sorting are all tested by one object.
  const std::string text =
      with(R"("blocks": [)", R"("effects": [{"type": "echo_shared_word", "params": {"b": 1, "a": true,)"
                             R"( "c": "0.5", "a": "last", "B": -2.5e-7}}], "blocks": [)");
  const auto read = LyricSession::from_json(text);
  ASSERT_TRUE(read) << read.error().text();
  const EffectParams& params = read->tracks[0].effects.at(0).params;
  // Five pairs leave four entries, since both values of "a" share one. This differs from the
  // fields of a record, where a repeated key is refused as a duplicate.
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(std::get<std::string>(params.at("a")), "last");  // a name given twice keeps the last value
  EXPECT_EQ(std::get<double>(params.at("b")), 1.0);
  EXPECT_EQ(std::get<std::string>(params.at("c")), "0.5");
  // The order is by byte value, so the capital B comes before a. The number 1 becomes 1.0, the
  // exponent is written with two digits, and "0.5" stays a text because it was given as one.
  const std::string written = read->to_json().value();
  EXPECT_NE(written.find(R"("params": {
            "B": -2.5e-07,
            "a": "last",
            "b": 1.0,
            "c": "0.5"
          })"),
            std::string::npos)
      << written;
}

TEST(SessionDocument, AcceptsNullOptionalsAndNegativeZeroIntegers) {
  std::string text =
      with(R"("duration_secs": 12.5,)", R"("duration_secs": 12.5, "bpm": null, "bars": -0, "snap_subdivision": null,)");
  const auto read = LyricSession::from_json(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_FALSE(read->bpm);
  // Comparing an optional with a value also requires it to be filled, so -0 was read as 0 and not
  // dropped. A real negative such as -1 is refused for an unsigned field, as the sample rate case
  // below shows.
  EXPECT_EQ(read->bars, 0u);
}

// One text that must be refused. The name labels a failed check, and the message has to equal the
// error's detail in full, so a change in wording or in a column breaks the case.
struct Refusal {
  std::string name;
  std::string text;
  SessionErrorKind kind;
  std::string message;
};

// A schema text that does not match exactly gives InvalidSession and no place. The other cases
// here give Json with a line and a column.
TEST(SessionDocument, RefusesWhatItCannotReadWithTheReasonAndItsPlace) {
  // The column is that of the last character of the bad value. With "bpm": "fast" the text before
  // the value is 92 characters long and the value takes 6, which gives 98. A missing or repeated
  // field is reported at the end of the object that should hold it once: without metadata the
  // document ends at column 326. Adding even a blank to kMinimal shifts these numbers.
  const std::vector<Refusal> cases = {
      {"schema of another version", with("corvane-session/1", "corvane-session/2"), SessionErrorKind::InvalidSession,
       "schema corvane-session/2 not supported (expected corvane-session/1)"},
      {"schema in another case", with("corvane-session/1", "Corvane-session/1"), SessionErrorKind::InvalidSession,
       "schema Corvane-session/1 not supported (expected corvane-session/1)"},
      {"schema with a trailing blank", with("corvane-session/1", "corvane-session/1 "),
       SessionErrorKind::InvalidSession, "schema corvane-session/1  not supported (expected corvane-session/1)"},
      {"no metadata", with(R"(, "metadata": {"created_at": "@1700000000"})", ""), SessionErrorKind::Json,
       "missing field `metadata` at line 1, column 326"},
      {"a block without words", with(R"(, "words": [{"text": "love", "start": 0.1, "end": 0.4}])", ""),
       SessionErrorKind::Json, "missing field `words` at line 1, column 267"},
      {"a schema that is no text (read before the schema test)", with(R"("corvane-session/1")", "1"),
       SessionErrorKind::Json, "invalid type: integer `1`, expected a string at line 1, column 12"},
      {"a key twice", with(R"("title": "Night",)", R"("title": "Night", "title": "Day",)"), SessionErrorKind::Json,
       "duplicate field `title` at line 1, column 385"},
      {"a key twice in a track", with(R"("name": "Vox",)", R"("name": "Vox", "name": "Vox",)"), SessionErrorKind::Json,
       "duplicate field `name` at line 1, column 339"},
      {"a null parameter",
       with(R"("blocks": [)", R"("effects": [{"type": "gain", "params": {"db": null}}], "blocks": [)"),
       SessionErrorKind::Json, "data did not match any variant of untagged enum EffectParam at line 1, column 179"},
      {"an array parameter",
       with(R"("blocks": [)", R"("effects": [{"type": "gain", "params": {"db": [1]}}], "blocks": [)"),
       SessionErrorKind::Json, "data did not match any variant of untagged enum EffectParam at line 1, column 178"},
      {"a negative sample rate", with(R"("duration_secs": 12.5,)", R"("duration_secs": 12.5, "sample_rate": -1,)"),
       SessionErrorKind::Json, "invalid value: integer `-1`, expected u32 at line 1, column 102"},
      {"a fractional sample rate",
       with(R"("duration_secs": 12.5,)", R"("duration_secs": 12.5, "sample_rate": 44100.0,)"), SessionErrorKind::Json,
       "invalid type: floating point `44100.0`, expected u32 at line 1, column 107"},
      {"too many channels for u16", with(R"("duration_secs": 12.5,)", R"("duration_secs": 12.5, "channels": 65536,)"),
       SessionErrorKind::Json, "invalid value: integer `65536`, expected u16 at line 1, column 102"},
      {"a song id beyond i64", with(R"("song_id": 7)", R"("song_id": 9223372036854775808)"), SessionErrorKind::Json,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1, column 249"},
      {"a gain beyond f32", with(R"("name": "Vox",)", R"("name": "Vox", "gain": 1e39,)"), SessionErrorKind::Json,
       "invalid value: floating point `1e+39`, expected an f32 within its range at line 1, column 141"},
      {"a tempo text", with(R"("duration_secs": 12.5,)", R"("duration_secs": 12.5, "bpm": "fast",)"),
       SessionErrorKind::Json, "invalid type: string \"fast\", expected f64 at line 1, column 98"},
      {"tracks as a map", with(R"("tracks": [)", R"("tracks": {"a": 1}, "x": [)"), SessionErrorKind::Json,
       "invalid type: map, expected a sequence at line 1, column 103"},
      {"a number as the document", "5", SessionErrorKind::Json,
       "invalid type: integer `5`, expected struct LyricSession at line 1, column 1"},
      {"a session array one short", R"(["corvane-session/1", "S", "T", 1.0, null, null, 44100, 2, null, [], []])",
       SessionErrorKind::Json, "invalid length 11, expected struct LyricSession with 12 elements at line 1, column 72"},
      {"a session array one long",
       R"(["corvane-session/1", "S", "T", 1.0, null, null, 44100, 2, null, [], [], ["@0"], 1])", SessionErrorKind::Json,
       "invalid length 13, expected fewer elements in array at line 1, column 83"},
      {"a track array without its blocks",
       with(R"({"id": "track:1", "name": "Vox", "blocks": [)",
            R"(["track:1", "Vox", 1, 0, false, false], {"blocks": [)"),
       SessionErrorKind::Json, "invalid length 6, expected struct LyricTrack with 8 elements at line 1, column 134"},
  };
  for (const auto& c : cases) {
    const auto read = LyricSession::from_json(c.text);
    // This must stop the test on success, because error() may not be read from a result that holds
    // a session.
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind(), c.kind) << c.name;
    EXPECT_EQ(read.error().detail(), c.message) << c.name;
  }
}

TEST(SessionDocument, RefusesMalformedTextAndOverflowBeforeAnySchemaTest) {
  // The second text lacks its opening brace and also names the wrong schema, yet it must give a
  // parse error, which proves the order of the tests. In the fourth, 600 nested arrays stand under
  // a key that no record has: the depth limit holds for values that would be dropped as well.
  const std::string cases[] = {
      "{",
      with("corvane-session/1", "corvane-session/2").substr(1),
      with(R"("duration_secs": 12.5)", R"("duration_secs": 1e400)"),
      with(R"("title": "Night",)",
           R"("title": "Night", "deep": )" + std::string(600, '[') + std::string(600, ']') + ","),
  };
  // Paired with the cases by index, so both lists must keep the same length and order. In the
  // second text "schema" with its quotes takes columns 1 to 8, and the colon at column 9 is where
  // parsing fails. In the first, the text ends after one character and the error is placed at
  // column 2.
  const std::string expected[] = {"parse error at line 1, column 2", "parse error at line 1, column 9",
                                  "number overflow parsing '1e400' at line 1, column 84",
                                  "nested deeper than 512 levels"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto read = LyricSession::from_json(cases[i]);
    ASSERT_FALSE(read) << cases[i];
    EXPECT_EQ(read.error().kind(), SessionErrorKind::Json);
    // The expected text is searched for inside the detail, so words around it may differ.
    EXPECT_NE(read.error().detail().find(expected[i]), std::string::npos) << read.error().detail();
  }
}

TEST(SessionDocument, RefusesToWriteANumberThatIsNotFinite) {
  // Starts from a document that can be written, so the one spoilt number is the sole reason for a
  // refusal. JSON has no form for infinity or NaN.
  LyricSession s = LyricSession::from_json(kMinimal).value();
  struct Case {
    // A plain function pointer; the lambdas below convert to it because they capture nothing.
    void (*spoil)(LyricSession&);
    // The path to the number, with list positions counted from zero, followed by the value as inf,
    // -inf or NaN.
    const char* message;
  };
  const Case cases[] = {
      {[](LyricSession& x) { x.duration_secs = -std::numeric_limits<double>::infinity(); },
       "duration_secs is not a finite number (-inf)"},
      {[](LyricSession& x) { x.tracks[0].gain = std::nanf(""); }, "tracks[0].gain is not a finite number (NaN)"},
      {[](LyricSession& x) { x.tracks[0].blocks[0].words[0].end = std::nan(""); },
       "tracks[0].blocks[0].words[0].end is not a finite number (NaN)"},
      {[](LyricSession& x) {
         // kMinimal has no master effects, so the added one gets index 0 in the message, and the
         // parameter's name ends the path.
         x.master_effects.push_back({"gain", {{"db", std::numeric_limits<double>::infinity()}}});
       },
       "master_effects[0].params.db is not a finite number (inf)"},
      {[](LyricSession& x) { x.bpm = std::nan(""); }, "bpm is not a finite number (NaN)"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one spoilt number from showing up in the next message.
    LyricSession spoilt = s;
    c.spoil(spoilt);
    const auto written = spoilt.to_json();
    ASSERT_FALSE(written) << c.message;
    EXPECT_EQ(written.error().kind(), SessionErrorKind::Json);
    EXPECT_EQ(written.error().detail(), c.message);
  }
}

// A document with values that stress the printer: random f32 and f64
// values over many magnitudes, integers at their limits, texts with
// escapes and non-ASCII letters.
LyricSession stress_document(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  const auto any_double = [&] {
    // The third value is scaled by a power of two from 2^-300 to 2^300, roughly 1e-90 to 1e90, so
    // both plain and exponent forms are printed. The other two stay below 1 and below 10000. One
    // of the three is then picked and given a random sign.
    const double magnitudes[] = {unit(rng), unit(rng) * 1e4, std::ldexp(unit(rng), exponent(rng) * 10)};
    return (unit(rng) < 0.5 ? -1.0 : 1.0) * magnitudes[rng() % 3];
  };
  const auto any_float = [&] {
    // Taking random bits as a float covers every exponent and both signs, far more evenly than a
    // random number between 0 and 1 would.
    std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Bit patterns for infinity and NaN do occur, about one in 256, and the writer refuses them,
    // so they are replaced.
    return std::isfinite(f) ? f : static_cast<float>(unit(rng));
  };
  // The schema keeps its default here. It has to be the supported one, because the written text is
  // read back at the end of the test.
  LyricSession s;
  s.id = "01HZX";
  // Mixes characters that JSON must escape (quote, backslash, line end, tab, a control character)
  // with ones that stay as they are, including U+2028 and a code point that takes four bytes in
  // UTF-8. The blank after \x01 ends that escape; a hex digit there would become part of it.
  s.title = "T\u00e9l\u00e9 \"quoted\" \\ back\nline\ttab\x01 \u2028 \U0001F3B5";
  s.duration_secs = any_double();
  s.bpm = any_double();
  s.bars = std::numeric_limits<std::uint32_t>::max();
  s.channels = std::numeric_limits<std::uint16_t>::max();
  s.metadata = SessionMetadata::create("desktop", "make it \"loud\"");
  for (int t = 0; t < 3; ++t) {
    LyricTrack track;
    track.id = "track:" + std::to_string(t);
    track.name = "n";
    track.gain = any_float();
    track.pan = any_float();
    for (int b = 0; b < 4; ++b) {
      LyricBlock block;
      block.id = "block:" + std::to_string(b);
      block.start_in_session_secs = any_double();
      block.duration_secs = any_double();
      // The first track uses the smallest 64-bit id, whose size does not fit a positive 64-bit
      // number, so a printer that negates first would fail here.
      block.source = {t == 0 ? std::numeric_limits<std::int64_t>::min() : std::int64_t(b), any_double(), any_double()};
      block.gain = any_float();
      block.pitch_shift_semitones = any_float();
      block.time_stretch = any_float();
      block.fade_in_secs = any_double();
      // The smallest positive double, where printing the shortest digits is easy to get wrong.
      block.fade_out_secs = 5e-324;
      for (int w = 0; w < 5; ++w) block.words.push_back({"w\u00f6rd", any_double(), any_double()});
      track.blocks.push_back(block);
    }
    // One parameter of each kind: number, text and truth value.
    track.effects.push_back({"echo_shared_word", {{"feedback", any_double()}, {"word", "l\u00f6ve"}, {"on", true}}});
    s.tracks.push_back(track);
  }
  // Python prints 1e15 as 1000000000000000.0 but 1e16 as 1e+16, so these two values sit on either
  // side of its switch to exponents.
  s.master_effects.push_back({"tape_warp", {{"intensity", any_double()}, {"wow_hz", 1e15}, {"x", 1e16}}});
  return s;
}

TEST(SessionDocument, WrittenTextIsWhatPythonsJsonPrintsForIt) {
  platform::ScopedTempDir dir("corvane-session-doc-");
  // The fixed seed gives the same generator sequence on each run, so a failing document can be
  // produced again.
  std::mt19937_64 rng(20);
  std::string all;
  std::vector<std::string> texts;
  for (int i = 0; i < 20; ++i) {
    const auto text = stress_document(rng).to_json();
    ASSERT_TRUE(text) << text.error().detail();
    texts.push_back(*text);
  }
  // One python run over all documents, separated by a form feed (which the
  // printer escapes, so no document contains one).
  for (const auto& t : texts) all += t + "\f";
  const auto path = dir.path() / "documents.txt";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // when python opens it.
  std::ofstream(path, std::ios::binary) << all;
  // Python parses each document and prints it anew, so equal texts mean the same indentation,
  // escapes and shortest number forms. Its loader keeps keys in the order it meets them, so key
  // order is not tested here. Each text ends with a form feed, which leaves an empty last piece
  // that [:-1] removes; the output is joined without one at the end.
  const auto run = platform::run_process(
      {"python3", "-c",
       "import json, sys\n"
       "docs = open(sys.argv[1], encoding='utf-8').read().split('\\f')[:-1]\n"
       "sys.stdout.buffer.write('\\f'.join(json.dumps(json.loads(d), indent=2, ensure_ascii=False) for d in docs)"
       ".encode('utf-8'))\n",
       path.string()});
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->success()) << run->stderr_text;
  std::vector<std::string> printed;
  std::size_t from = 0;
  // Each turn takes the text up to the next form feed and goes on behind it. The last document has
  // no separator after it, so it is added once the loop is done: "a\fb" gives "a" here and "b"
  // below.
  for (std::size_t at; (at = run->stdout_text.find('\f', from)) != std::string::npos; from = at + 1) {
    printed.push_back(run->stdout_text.substr(from, at - from));
  }
  printed.push_back(run->stdout_text.substr(from));
  // Stops on a different count, since the loop below uses one index for both lists.
  ASSERT_EQ(printed.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], printed[i]) << "document " << i;
  // And each reads back to the very same values.
  for (const auto& t : texts) EXPECT_EQ(LyricSession::from_json(t).value().to_json().value(), t);
}

TEST(SessionDocument, TrackLookupIsExactAndTakesTheFirstMatch) {
  LyricSession s;
  // Two ids are equal and a third differs just in case, so a lookup that ignores case or takes the
  // last match returns the wrong name.
  for (const auto& [id, name] : {std::pair{"track:A", "first"}, {"track:a", "lower"}, {"track:A", "second"}}) {
    LyricTrack t;
    t.id = id;
    t.name = name;
    s.tracks.push_back(t);
  }
  // The lookup answers with a pointer, null when nothing matches, so it is tested before its first
  // use.
  ASSERT_NE(s.track_mut("track:A"), nullptr);
  EXPECT_EQ(s.track_mut("track:A")->name, "first");
  EXPECT_EQ(s.track_mut("track:a")->name, "lower");
  // Neither blanks nor case are evened out before the comparison.
  EXPECT_EQ(s.track_mut("track:A "), nullptr);
  EXPECT_EQ(s.track_mut("TRACK:A"), nullptr);
  // The pointer leads to the session's own track and not to a copy, so the change shows in the
  // list.
  s.track_mut("track:a")->mute = true;
  EXPECT_TRUE(s.tracks[1].mute);
}

TEST(SessionDocument, NewMetadataCarriesTheTimeInWholeSecondsSince1970) {
  using std::chrono::system_clock;
  // Turns a duration of any unit used here into a point in time counted from 1970.
  const auto at = [](auto since_epoch) { return system_clock::time_point(since_epoch); };
  // Part seconds are cut off, so 1700000000.999 s still gives @1700000000. Times before 1970 give
  // @0, whether half a second or a whole year before.
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {at(std::chrono::seconds(1700000000)), "@1700000000"},
      {at(std::chrono::milliseconds(1700000000999)), "@1700000000"},
      {at(std::chrono::seconds(0)), "@0"},
      {at(std::chrono::milliseconds(-500)), "@0"},
      {at(std::chrono::hours(-24 * 365)), "@0"},
  };
  for (const auto& [now, text] : cases)
    EXPECT_EQ(SessionMetadata::create(std::nullopt, std::nullopt, now).created_at, text);
  // Without a third argument the current time is used, which the last lines check.
  const SessionMetadata m = SessionMetadata::create("desktop", std::nullopt);
  EXPECT_EQ(m.created_by, "desktop");
  EXPECT_FALSE(m.agent_prompt);
  EXPECT_EQ(m.tool_version, "corvane-session/0.1.0");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
  // The leading @ is skipped before the number is read. The clock is read twice, once inside
  // create and once here, so up to five seconds of difference are allowed.
  EXPECT_LE(std::abs(std::stoll(m.created_at.substr(1)) - now), 5);
}

}  // namespace
}  // namespace session
