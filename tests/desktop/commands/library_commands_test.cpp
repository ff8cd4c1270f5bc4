// The library commands through dispatch_command over a real database in a
// private folder: adding a slot's song, listing, the two shapes of a song's
// words, the word and rhyme rankings, rhyme look-ups, the shared word,
// pruning songs whose files are gone, clearing, and every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commands/dispatch.h"
#include "desktop/commands/library_records.h"
#include "platform/dirs.h"
#include "tests/desktop/commands/command_calls.h"
#include "tests/support/library_db.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using commandtest::call;
using commandtest::keys_of;
using commandtest::shown;
using desktop::TimestampedWordData;
using desktop::commands::Answer;
using desktop::commands::CommandHost;
using desktop::commands::Json;
using testsupport::words_at_seconds;

// An analysed song as analyze_song leaves it in a slot: four seconds of a
// tone in A minor at 100 BPM.
desktop::commands::SharedAnalysis tone_analysis() {
  engine::SongAnalysis a;
  // 440 Hz for 4 seconds at 22050 samples a second gives 88200 samples, from which the listing
  // test expects a duration_secs of exactly 4.0 and one channel.
  a.audio = std::make_shared<const engine::AudioData>(
      testsupport::to_audio(testsupport::sine(440.0, 4.0, 22050, 0.5f), 22050));
  a.bpm = 100.0;
  a.bpm_confidence = 0.5;
  // Only tonic and mode are set here. The names "A minor" and "8A" that the listing test expects
  // are derived from these two, so a change here must be matched there.
  a.key.tonic = engine::key::PitchClass::A;
  a.key.mode = engine::key::Mode::Minor;
  a.key.confidence = 0.25;
  a.loudness = -12.0;
  return std::make_shared<const engine::SongAnalysis>(std::move(a));
}

// gtest builds a new fixture for each test, so every test starts with its own empty library and
// empty slots, and no song ids or analyses carry over from one test to the next.
class LibraryCommands : public ::testing::Test {
 protected:
  std::string id_args(std::int64_t id) const { return Json{{"songId", id}}.dump(); }
  // The arguments are turned into JSON text first, so each call also goes through the command's
  // own argument parsing. The answer holds either a value or the refusal's text.
  Answer run(std::string_view name, const Json& args = Json::object()) { return call(host_, name, args.dump()); }

  testsupport::LibraryDb db_;
  // Initialised from db_, so it has to stay declared below it. Members are destroyed in reverse
  // order, which also means the database outlives the host that uses it.
  CommandHost host_{db_.library()};
};

TEST_F(LibraryCommands, AddStoresTheSlotsSongUnderTheGivenPathAndAReAddGetsANewId) {
  // The analysis is put into the slot directly, so no audio file has to exist at the path that is
  // sent below.
  desktop::commands::store_analysis(host_.state().slot_inspect, tone_analysis());
  const Json add = {{"slot", "inspect"}, {"title", " Tone "}, {"path", "/music/tone.wav"}, {"source", "drop"}};
  const Answer first = run("library_add", add);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->is_number_integer());
  const Answer second = run("library_add", add);
  ASSERT_TRUE(second) << second.error();
  // The second add has the same path. A new id here together with a list of one song below shows
  // that the later add takes the place of the earlier one instead of standing beside it.
  EXPECT_NE(*second, *first);

  const Answer listed = run("library_list");
  ASSERT_TRUE(listed) << listed.error();
  const Json list = commandtest::page_value(listed);
  ASSERT_EQ(list.size(), 1u);
  const Json& song = list[0];
  // Comparing vectors checks the order of the fields as well as their names, so moving a field in
  // the record fails here.
  EXPECT_EQ(keys_of(song), (std::vector<std::string>{"id", "path", "title", "bpm", "bpm_confidence", "key_name",
                                                     "camelot", "key_confidence", "duration_secs", "lufs", "energy",
                                                     "source", "channels", "date_added", "artwork_url"}));
  EXPECT_EQ(song["id"], *second);
  EXPECT_EQ(song["path"], "/music/tone.wav");
  EXPECT_EQ(song["title"], " Tone ");  // as sent, not trimmed
  EXPECT_EQ(song["bpm"], 100.0);
  EXPECT_EQ(song["key_name"], "A minor");
  EXPECT_EQ(song["camelot"], "8A");
  EXPECT_EQ(song["duration_secs"], 4.0);
  EXPECT_EQ(song["lufs"], -12.0);
  EXPECT_EQ(song["source"], "drop");
  EXPECT_EQ(song["channels"], 1);
  EXPECT_EQ(song["artwork_url"], "");
}

// The list is written as text straight from its rows: byte for byte what
// writing the library's records as JSON values gives, over texts that need
// escapes, numbers of every magnitude and kind SQLite stores, and rows that
// do not map (left out of both).
TEST_F(LibraryCommands, ListIsTheJsonOfTheLibrarysRecordsByteForByte) {
  // Every field is SQL source pasted unquoted into the INSERT, which is why the texts carry their
  // own single quotes. That allows expressions such as char(9), blobs, NULL and numbers outside
  // the range of a double.
  const struct {
    const char* path;
    const char* title;
    const char* numbers;  // bpm, bpm_confidence, key_confidence, duration_secs, lufs
    const char* channels;
    const char* artwork;
  } rows[] = {
      {"'/m/plain.mp3'", "'Plain'", "120.0, 0.9, 0.7, 180.0, -9.0", "2", "''"},
      {"'/m/q.mp3'", "'Say \"hi\" \\ back / now'", "128.5, 1, 0, 0.30000000000000004, -0.0", "1", "NULL"},
      {"'/m/ctl.mp3'", "'tab' || char(9) || 'nl' || char(10) || char(1) || char(31) || char(127)",
       "1e300, 1e-300, 5e-324, 1e15, 1e16", "6", "'https://x/a.jpg'"},
      {"'/m/u.mp3'", "'Sigur Rós – Hoppípolla 🎵 ∞'", "1e999, -1e999, 0.0001, 0.00001, 123456789012345680000.0",
       "4294967295", "''"},
      {"'/m/int.mp3'", "'Integers in real columns'", "140, 0, 1, 240, -14", "0", "''"},
      // Left out: a text that is not UTF-8, a blob title, channels past u32
      // and a fractional channel count.
      {"'/m/bad.mp3'", "CAST(X'C328' AS TEXT)", "1, 1, 1, 1, 1", "2", "''"},
      {"'/m/blob.mp3'", "X'414243'", "1, 1, 1, 1, 1", "2", "''"},
      {"'/m/wide.mp3'", "'Wide'", "1, 1, 1, 1, 1", "4294967296", "''"},
      {"'/m/half.mp3'", "'Half'", "1, 1, 1, 1, 1", "2.5", "''"},
  };
  for (const auto& r : rows) {
    // The numbers text fills five columns at once, so its values must keep the order bpm,
    // bpm_confidence, key_confidence, duration_secs, lufs. The rows go in by plain SQL and not
    // through the library, so that values of the wrong kind can be stored too.
    const std::string sql = std::string("INSERT INTO songs (path, title, bpm, bpm_confidence, key_confidence, ") +
                            "duration_secs, lufs, key_name, camelot, energy, channels, artwork_url) VALUES (" + r.path +
                            ", " + r.title + ", " + r.numbers + ", 'C major', '8B', 'high', " + r.channels + ", " +
                            r.artwork + ")";
    ASSERT_EQ(testsupport::raw_exec(db_.path(), sql), "") << sql;
  }
  const auto records = db_.library().list_songs();
  ASSERT_TRUE(records) << records.error();
  // Nine rows went in and the last four do not map, which leaves five. One bad row must not make
  // the whole listing fail.
  ASSERT_EQ(records->size(), 5u);
  // The expected text is built from the records themselves, so the comparison below tests the
  // command's direct writing against the general JSON writer.
  const std::string old_form = platform::json::dump(platform::json::to_json(*records));
  EXPECT_EQ(shown(run("library_list")), old_form);
  // The numbers' digits themselves, as the values wrote them.
  for (const char* text :
       {R"("bpm":1e+300,"bpm_confidence":1e-300,)", R"("key_confidence":5e-324,)",
        R"("duration_secs":1000000000000000.0,"lufs":1e+16,)", R"("bpm":null,"bpm_confidence":null,)",
        R"("key_confidence":0.0001,"duration_secs":1e-05,"lufs":1.2345678901234568e+20,)",
        R"("title":"tab\tnl\n\u0001\u001f)", R"("channels":4294967295)", R"("title":"Say \"hi\" \\ back / now")",
        R"("bpm":140.0,"bpm_confidence":0.0,)"}) {
    // The comparison above only shows that both ways agree. These fragments pin the digits
    // themselves: 1e15 is written out in full but 1e16 as 1e+16, 1e999 overflows to infinity,
    // which JSON cannot hold, and becomes null, and the integer 140 in a real column comes back as
    // 140.0.
    EXPECT_NE(old_form.find(text), std::string::npos) << text;
  }
}

TEST_F(LibraryCommands, AddRefusesOtherSlotNamesAndEmptySlots) {
  // Slot a is filled so that "A" can only be refused for its name, which shows that names are
  // case-sensitive. Slots b and inspect have valid names but stay empty, which gives the other
  // refusal.
  desktop::commands::store_analysis(host_.state().slot_a, tone_analysis());
  const struct {
    std::string slot;
    std::string answer;
  } cases[] = {{"A", "err: Invalid slot"},
               {"", "err: Invalid slot"},
               {"c", "err: Invalid slot"},
               {"b", "err: Song not analyzed"},
               {"inspect", "err: Song not analyzed"}};
  for (const auto& c : cases) {
    const Json add = {{"slot", c.slot}, {"title", "t"}, {"path", "/p"}, {"source", "s"}};
    EXPECT_EQ(shown(run("library_add", add)), c.answer) << c.slot;
  }
  // A refused add must leave no row behind.
  EXPECT_EQ(shown(run("library_list")), "[]");
}

TEST_F(LibraryCommands, ASongsWordsInBothShapes) {
  const auto id = db_.add("/music/a.wav");
  const auto quiet = db_.add("/music/quiet.wav");
  // Stored out of time order and with a capital letter on purpose: both commands below give the
  // words sorted by start, night at 1.0 before fire at 2.5, and in lower case.
  ASSERT_TRUE(db_.library().store_lyrics(
      id, std::vector<TimestampedWordData>{{"Fire", 2.5, 2.75, 0.5}, {"night", 1.0, 1.5, 0.25}}));

  EXPECT_EQ(shown(run("get_song_lyrics", {{"songId", id}})),
            R"([{"word":"night","start_secs":1.0,"end_secs":1.5,"confidence":0.25},)"
            R"({"word":"fire","start_secs":2.5,"end_secs":2.75,"confidence":0.5}])");
  EXPECT_EQ(shown(run("library_get_lyrics", {{"songId", id}})),
            R"({"words":[{"text":"night","start":1.0,"end":1.5,"confidence":0.25},)"
            R"({"text":"fire","start":2.5,"end":2.75,"confidence":0.5}]})");
  // A song without words, an unknown id and a negative id are treated alike, and none is an error.
  // The two commands differ in how they say it: one gives an empty list, the other null.
  for (const std::int64_t none : {quiet, std::int64_t{9999}, std::int64_t{-3}}) {
    EXPECT_EQ(shown(run("get_song_lyrics", {{"songId", none}})), "[]") << none;
    EXPECT_EQ(shown(run("library_get_lyrics", {{"songId", none}})), "null") << none;
  }
}

TEST_F(LibraryCommands, WordAndRhymeRankingsAreTheLibrarysOwnResults) {
  const auto source = db_.add("/music/source.wav", "Source");
  const auto exact = db_.add("/music/exact.wav", "Exact");
  const auto rhymes = db_.add("/music/rhymes.wav", "Rhymes");
  const auto stops = db_.add("/music/stops.wav", "Stops");
  // words_at_seconds places one word on each second beginning at 1.0, so here fire is at 1.0,
  // tonight at 2.0 and burning at 3.0.
  ASSERT_TRUE(db_.library().store_lyrics(source, words_at_seconds({"fire", "tonight", "burning"})));
  ASSERT_TRUE(db_.library().store_lyrics(exact, words_at_seconds({"Fire", "burning", "fire"})));
  ASSERT_TRUE(db_.library().store_lyrics(rhymes, words_at_seconds({"light", "bright"})));
  ASSERT_TRUE(db_.library().store_lyrics(stops, words_at_seconds({"the", "you", "and"})));

  const Answer words = run("find_word_matches", {{"songId", source}});
  ASSERT_TRUE(words) << words.error();
  // Equality with the library's result shows that the command adds and drops nothing. The concrete
  // values checked after it catch a mistake that both would share.
  EXPECT_EQ(*words, platform::json::to_json(db_.library().find_word_matches(source).value()));
  // Only Exact has a word in common with the source. Rhymes and Stops share none, and the source
  // must not be listed as a match for itself.
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ(keys_of((*words)[0]), (std::vector<std::string>{"song", "matches", "total_score"}));
  EXPECT_EQ((*words)[0]["song"]["title"], "Exact");
  EXPECT_EQ(keys_of((*words)[0]["matches"][0]),
            (std::vector<std::string>{"word", "source_time", "match_time", "match_type", "alt_word"}));
  EXPECT_EQ((*words)[0]["matches"][0]["match_type"], "exact");
  EXPECT_TRUE((*words)[0]["matches"][0]["alt_word"].is_null());

  const Answer rhyming = run("find_songs_with_rhyme_matches", {{"songId", source}});
  ASSERT_TRUE(rhyming) << rhyming.error();
  EXPECT_EQ(*rhyming, platform::json::to_json(db_.library().find_songs_with_rhyme_matches(source).value()));
  ASSERT_FALSE(rhyming->empty());
  EXPECT_EQ((*rhyming)[0]["song"]["title"], "Rhymes");
  EXPECT_EQ((*rhyming)[0]["matches"][0]["match_type"], "rhyme");
  // For a rhyme, alt_word holds the other song's word: the source's tonight is paired with light.
  // For the exact match above it is null.
  EXPECT_EQ((*rhyming)[0]["matches"][0]["alt_word"], "light");

  EXPECT_EQ(shown(run("find_word_matches", {{"songId", stops}})), "[]");
}

TEST_F(LibraryCommands, RhymeLookUpsExcludeTheWordItselfAndStopAtForty) {
  const auto one = db_.add("/music/one.wav", "One");
  const auto two = db_.add("/music/two.wav", "Two");
  ASSERT_TRUE(db_.library().store_lyrics(one, words_at_seconds({"night", "Bright", "fire"})));
  // Of the 45 words the first becomes BRIGHT, leaving 44 times light. With night from song one
  // that makes 45 rhymes for bright, enough to go past the limit of 40.
  std::vector<std::string> many(45, "light");
  many[0] = "BRIGHT";
  ASSERT_TRUE(db_.library().store_lyrics(two, words_at_seconds(many)));

  const Answer hits = run("find_rhyme_matches", {{"word", "Bright"}});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 40u);
  EXPECT_EQ((*hits)[0], (Json{{"song_id", one},
                              {"song_title", "One"},
                              {"rhyming_word", "night"},
                              {"timestamp_secs", 1.0},
                              {"rime_key", "AY"}}));
  EXPECT_EQ(keys_of((*hits)[0]),
            (std::vector<std::string>{"song_id", "song_title", "rhyming_word", "timestamp_secs", "rime_key"}));
  // Both songs contain bright in a different case, and the query is spelled "Bright", so this also
  // shows that the word is excluded whatever its case.
  for (const auto& hit : *hits) EXPECT_NE(hit["rhyming_word"], "bright");
  EXPECT_EQ((*hits)[1]["rhyming_word"], "light");  // song two's words from its second on
  // Second 1.0 of song two is taken by BRIGHT, which is left out, so its first hit is at 2.0.
  EXPECT_EQ((*hits)[1]["timestamp_secs"], 2.0);

  const Answer without_one = run("find_rhyme_matches", {{"word", "bright"}, {"excludeSongId", one}});
  ASSERT_TRUE(without_one) << without_one.error();
  EXPECT_EQ((*without_one)[0]["song_id"], two);
  // A null excludeSongId means the same as leaving it out. The query is in lower case this time,
  // so equal answers also show that the case of the looked-up word does not matter.
  EXPECT_EQ(run("find_rhyme_matches", {{"word", "bright"}, {"excludeSongId", nullptr}}), hits);
  // A word without letters has nothing to rhyme with and gives an empty list, not an error.
  EXPECT_EQ(shown(run("find_rhyme_matches", {{"word", "123"}})), "[]");
}

TEST_F(LibraryCommands, TheSharedWordNearAMoment) {
  const auto a = db_.add("/music/a.wav");
  const auto b = db_.add("/music/b.wav");
  const auto silent = db_.add("/music/silent.wav");
  ASSERT_TRUE(db_.library().store_lyrics(
      a, std::vector<TimestampedWordData>{{"love!", 10.0, 10.5, 1}, {"yeah", 44.0, 44.2, 1}, {"love", 50.0, 50.5, 1}}));
  ASSERT_TRUE(db_.library().store_lyrics(
      b, std::vector<TimestampedWordData>{{"love", 5.0, 5.5, 1}, {"yeah", 45.0, 45.2, 1}, {"love", 70.0, 70.5, 1}}));
  // In song a, yeah at 44.0 is nearest to 45 and song b has it too, yet it is passed over. Of the
  // two loves in a, 50.0 is 5 seconds away and 10.0 is 35, so time_a is 50.0. For b the first
  // occurrence, 5.0, is given although 70.0 is nearer. The stored "love!" counts as love.
  EXPECT_EQ(shown(run("get_shared_word", {{"songIdA", a}, {"songIdB", b}, {"nearSecs", 45}})),
            R"({"word":"love","time_a":50.0,"time_b":5.0})");
  EXPECT_EQ(shown(run("get_shared_word", {{"songIdA", a}, {"songIdB", a}, {"nearSecs", 0.0}})),
            R"({"word":"love","time_a":10.0,"time_b":10.0})");
  EXPECT_EQ(shown(run("get_shared_word", {{"songIdA", a}, {"songIdB", silent}, {"nearSecs", 45}})), "null");
  EXPECT_EQ(shown(run("get_shared_word", {{"songIdA", 999}, {"songIdB", b}, {"nearSecs", 45}})), "null");
  // Unlike a song without words or an unknown id, which give null, a null moment is refused while
  // the arguments are read.
  EXPECT_EQ(shown(run("get_shared_word", {{"songIdA", a}, {"songIdB", b}, {"nearSecs", nullptr}})),
            "err: invalid args `nearSecs` for command `get_shared_word`: invalid type: null, expected f64");
}

TEST_F(LibraryCommands, ClearAllCountsTheSongsItRemoved) {
  EXPECT_EQ(shown(run("library_clear_all")), "0");
  for (const char* p : {"/1", "/2", "/3"}) db_.add(p);
  EXPECT_EQ(shown(run("library_clear_all")), "3");
  EXPECT_EQ(shown(run("library_list")), "[]");
}

// A song goes only when its file is certainly gone.
TEST_F(LibraryCommands, PruneRemovesOnlySongsWhoseFilesAreCertainlyGone) {
  EXPECT_EQ(shown(run("library_prune_missing")), R"({"removed":0,"kept":0,"removed_titles":[]})");
  platform::ScopedTempDir dir;
  const fs::path d = dir.path();
  std::ofstream(d / "here.wav") << "x";
  fs::create_directory(d / "album");
  // A link whose target does not exist counts as a missing file, so its song is removed.
  fs::create_symlink(d / "deleted.wav", d / "broken.wav");
  // A link to itself cannot be resolved, which is not proof that the file is gone, so its song is
  // kept.
  fs::create_symlink(d / "loop.wav", d / "loop.wav");
  // Added oldest first; pruning visits them newest first.
  const auto here = db_.add((d / "here.wav").string(), "Here");
  db_.add((d / "gone.wav").string(), "Gone");
  db_.add((d / "album").string(), "A folder");
  db_.add((d / "broken.wav").string(), "Broken link");
  // Here the folder itself is missing, not just the file in it as with gone.wav. That may only
  // mean an absent drive, so the song is kept.
  const auto unmounted = db_.add((d / "usb-drive" / "song.wav").string(), "On a drive not mounted");
  const auto loop = db_.add((d / "loop.wav").string(), "Loop");
  // Added last and so visited first. Its one word lets the test check that the lyrics go together
  // with the song.
  ASSERT_TRUE(db_.library().store_lyrics(db_.add((d / "sung.wav").string(), "Sung"), words_at_seconds({"la"})));

  const Answer pruned = run("library_prune_missing");
  ASSERT_TRUE(pruned) << pruned.error();
  // Seven songs were added: Sung, Broken link and Gone are removed, while Loop, the unmounted one,
  // the folder and Here are kept. Each title is followed by its path in brackets, in the order
  // visited.
  EXPECT_EQ(*pruned,
            (Json{{"removed", 3},
                  {"kept", 4},
                  {"removed_titles",
                   {"Sung (" + (d / "sung.wav").string() + ")", "Broken link (" + (d / "broken.wav").string() + ")",
                    "Gone (" + (d / "gone.wav").string() + ")"}}}));
  std::vector<std::int64_t> left;
  const auto songs = db_.library().list_songs();
  ASSERT_TRUE(songs.has_value());
  for (const auto& song : *songs) left.push_back(song.id);
  // here + 2 is the folder's id: ids rise by one with each add, and Gone was added between the
  // two.
  EXPECT_EQ(left, (std::vector<std::int64_t>{loop, unmounted, here + 2, here}));
  EXPECT_EQ(testsupport::raw_column(db_.path(), "SELECT COUNT(*) FROM lyrics"), std::vector<std::string>{"0"});
  // A second run finds the same four songs and removes nothing more.
  EXPECT_EQ(shown(run("library_prune_missing")), R"({"removed":0,"kept":4,"removed_titles":[]})");
}

// A song whose deletion fails (a trigger refuses one of its words) stays
// with all its words and counts neither as kept nor as removed; the songs
// visited after it are still removed.
TEST_F(LibraryCommands, PruneCountsASongItCouldNotDeleteInNeitherCount) {
  platform::ScopedTempDir dir;
  const fs::path d = dir.path();
  std::ofstream(d / "here.wav") << "x";
  db_.add((d / "here.wav").string(), "Here");
  db_.add((d / "first.wav").string(), "First");
  // Placed between First and Last, so that one deletable song is visited before the failure and
  // one after it.
  const auto refused = db_.add((d / "refused.wav").string(), "Refused");
  ASSERT_TRUE(db_.library().store_lyrics(refused, words_at_seconds({"la", "di", "da"})));
  db_.add((d / "last.wav").string(), "Last");
  // The trigger refuses only the third word, so la and di may already have been deleted when it
  // fires. The count of three words at the end shows that such a partial deletion is undone.
  ASSERT_EQ(testsupport::raw_exec(db_.path(),
                                  "CREATE TRIGGER refuse BEFORE DELETE ON lyrics WHEN old.word = 'da' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            "");

  const Answer pruned = run("library_prune_missing");
  ASSERT_TRUE(pruned) << pruned.error();
  // Four songs were visited, yet 2 and 1 add up to three: Refused is missing from both counts and
  // from the titles.
  EXPECT_EQ(*pruned,
            (Json{{"removed", 2},
                  {"kept", 1},
                  {"removed_titles",
                   {"Last (" + (d / "last.wav").string() + ")", "First (" + (d / "first.wav").string() + ")"}}}));
  EXPECT_EQ(testsupport::raw_column(db_.path(), "SELECT title FROM songs ORDER BY id"),
            (std::vector<std::string>{"Here", "Refused"}));
  EXPECT_EQ(testsupport::raw_column(db_.path(), "SELECT COUNT(*) FROM lyrics"), std::vector<std::string>{"3"});
}

// More missing songs than one delete transaction takes: every batch is
// deleted, and the titles keep the order in which the songs were visited.
TEST_F(LibraryCommands, PruneRemovesMoreMissingSongsThanOneBatch) {
  platform::ScopedTempDir dir;
  const fs::path d = dir.path();
  std::ofstream(d / "here.wav") << "x";
  db_.add((d / "here.wav").string(), "Here");
  // Has to stay above the number of songs deleted in one transaction, or the test no longer
  // crosses a batch border.
  constexpr int kMissing = 230;
  for (int i = 0; i < kMissing; ++i) db_.add((d / ("gone" + std::to_string(i) + ".wav")).string(), "Gone");
  const Answer pruned = run("library_prune_missing");
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ((*pruned)["removed"], kMissing);
  EXPECT_EQ((*pruned)["kept"], 1);
  ASSERT_EQ((*pruned)["removed_titles"].size(), static_cast<std::size_t>(kMissing));
  for (int i = 0; i < kMissing; ++i) {
    // The songs were added from gone0 to gone229 and are visited newest first, so title 0 names
    // gone229 and title 229 names gone0.
    EXPECT_EQ((*pruned)["removed_titles"][i],
              "Gone (" + (d / ("gone" + std::to_string(kMissing - 1 - i) + ".wav")).string() + ")");
  }
  EXPECT_EQ(testsupport::raw_column(db_.path(), "SELECT title FROM songs"), std::vector<std::string>{"Here"});
}

TEST(LibraryCommandErrors, EveryCommandWithoutALibraryAndBadSongIds) {
  testsupport::LibraryDb db;
  CommandHost host(db.library());
  CommandHost without(std::nullopt);
  // With slot a filled, library_add has a song to store, so the absent library is the only reason
  // left for it to be refused.
  desktop::commands::store_analysis(without.state().slot_a, tone_analysis());
  const std::string none = "err: Library not initialized";
  const struct {
    std::string name;
    Json args;
    std::string answer;
  } cases[] = {
      {"library_add", {{"slot", "a"}, {"title", "t"}, {"path", "/p"}, {"source", "s"}}, none},
      {"library_list", Json::object(), none},
      {"get_song_lyrics", {{"songId", 1}}, none},
      {"library_get_lyrics", {{"songId", 1}}, none},
      {"find_word_matches", {{"songId", 1}}, none},
      {"find_songs_with_rhyme_matches", {{"songId", 1}}, none},
      {"find_rhyme_matches", {{"word", "night"}}, none},
      {"library_clear_all", Json::object(), none},
      {"library_prune_missing", Json::object(), none},
      {"get_shared_word", {{"songIdA", 1}, {"songIdB", 2}, {"nearSecs", 3}}, none},
  };
  // All arguments here are well formed, so each refusal comes from the absent library and not from
  // argument parsing.
  for (const auto& c : cases) EXPECT_EQ(shown(call(without, c.name, c.args.dump())), c.answer) << c.name;

  const std::string lyrics_error = "err: invalid args `songId` for command `get_song_lyrics`: ";
  const struct {
    std::string args;
    std::string answer;
  } ids[] = {
      {R"({"songId": 7.5})", lyrics_error + "invalid type: floating point `7.5`, expected i64"},
      {R"({"songId": "7"})", lyrics_error + "invalid type: string \"7\", expected i64"},
      {R"({"songId": 7.0})", lyrics_error + "invalid type: floating point `7.0`, expected i64"},
      {R"({"songId": 7})", "[]"},
      {R"({"songId": -7})", "[]"},
  };
  // The arguments are sent as raw text so that 7.0 reaches the parser as written: even a whole
  // number is refused when it has a decimal point. The integers 7 and -7 are accepted and simply
  // find no song in the empty library.
  for (const auto& c : ids) EXPECT_EQ(shown(call(host, "get_song_lyrics", c.args)), c.answer) << c.args;
}

}  // namespace
