// The songs table: inserting and replacing by path, samples, listing and
// row mapping, deleting, artwork, clearing, and the energy label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <vector>

#include "desktop/library/library.h"
#include "engine/engine.h"
#include "tests/support/library_db.h"

namespace desktop {
namespace {

using testsupport::LibraryDb;
using testsupport::raw_column;
using testsupport::raw_exec;

// Pins the two limits of energy_label, 0.08 and 0.18, on the root mean square of the mono samples.
// The limits are compared in a type wider than float, which is why the 0.08f and 0.18f rows fall
// on the sides they do.
TEST(LibraryEnergy, LabelByRootMeanSquare) {
  struct Case {
    std::vector<float> mono;
    std::string_view label;
  };
  // An empty buffer must give "low" rather than divide by a zero count. The row at -0.2 must equal
  // the one at 0.2, since squaring drops the sign. In the last row the squares sum to 0.08, and
  // 0.08 / 4 = 0.02 has the root 0.141, "medium"; a peak (0.2) or an undivided sum (root 0.283)
  // would give "high", and a plain mean (0) would give "low".
  const Case cases[] = {
      {{}, "low"},
      {std::vector<float>(1000, 0.0f), "low"},
      {std::vector<float>(1000, 0.1f), "medium"},
      {std::vector<float>(1000, 0.2f), "high"},
      {std::vector<float>(1000, -0.2f), "high"},
      // As f32, 0.08 lies just below 0.08 and 0.18 just above 0.18.
      {std::vector<float>(1000, 0.08f), "low"},
      {std::vector<float>(1000, 0.18f), "high"},
      {{0.2f, -0.2f, 0.0f, 0.0f}, "medium"},  // rms 0.141…: the count divides
  };
  for (const auto& c : cases) EXPECT_EQ(energy_label(c.mono), c.label) << c.mono.size();
}

TEST(LibrarySongs, AddedSongListsWithEveryField) {
  LibraryDb db;
  // The fields are filled by position, so their order in NewSong matters here. The numbers differ
  // from one another, so two swapped columns would show, and the accented path and title check
  // that UTF-8 text comes back unchanged.
  const NewSong song{"/music/ünï.flac", "Ünï", 128.5, 0.75, "Eb minor", "2A", 0.6, 201.25, -7.5, "high",
                     "watch_folder",    1};
  auto id = db.library().add_song(song);
  ASSERT_TRUE(id.has_value()) << id.error();
  auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value()) << songs.error();
  ASSERT_EQ(songs->size(), 1u);
  const LibrarySong& s = songs->front();
  EXPECT_EQ(s.id, *id);
  // The insert sets date_added itself, so the expected row borrows the value just read; the
  // pattern below then checks its form on its own.
  EXPECT_EQ(s, (LibrarySong{*id, song.path, song.title, 128.5, 0.75, "Eb minor", "2A", 0.6, 201.25, -7.5, "high",
                            "watch_folder", 1, s.date_added, ""}));
  // This fixed-width form matters beyond display: with the largest unit first and zero padding,
  // comparing the texts also compares the times, and list_songs orders by this column.
  EXPECT_TRUE(std::regex_match(s.date_added, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << s.date_added;
}

// This add_song overload takes an analysis and derives the rest: duration and energy from the
// audio, key name and Camelot code from the key.
TEST(LibrarySongs, AnalysedSongStoresItsMeasurements) {
  LibraryDb db;
  auto audio = std::make_shared<engine::AudioData>();
  // 88200 samples at 44100 per second make the 2.0 seconds expected below, and a constant 0.2 has
  // a root mean square of 0.2, above 0.18, hence "high".
  audio->mono.assign(88200, 0.2f);
  audio->left = audio->right = audio->mono;
  audio->sample_rate = 44100;
  audio->channels = 1;
  engine::SongAnalysis analysis;
  analysis.audio = audio;
  analysis.bpm = 126.0;
  analysis.bpm_confidence = 0.8;
  analysis.key.tonic = engine::key::PitchClass::Eb;
  analysis.key.mode = engine::key::Mode::Minor;
  analysis.key.confidence = 0.65;
  analysis.loudness = -6.5;
  auto id = db.library().add_song(analysis, "/music/dark.wav", "Dark", "watch_folder");
  ASSERT_TRUE(id.has_value()) << id.error();
  auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value());
  ASSERT_EQ(songs->size(), 1u);
  const LibrarySong& s = songs->front();
  EXPECT_EQ(s, (LibrarySong{*id, "/music/dark.wav", "Dark", 126.0, 0.8, "Eb minor", analysis.key.camelot(), 0.65, 2.0,
                            -6.5, "high", "watch_folder", 1, s.date_added, ""}));

  // Without audio the song is still stored, as silent and empty.
  analysis.audio.reset();
  ASSERT_TRUE(db.library().add_song(analysis, "/music/none.wav", "None", "url").has_value());
  auto none = db.library().list_songs();
  // Both songs may carry the same second in date_added, so the row is picked by its path instead
  // of relying on its place in the list.
  const auto& stored = (*none)[0].path == "/music/none.wav" ? (*none)[0] : (*none)[1];
  EXPECT_EQ(stored.duration_secs, 0.0);
  EXPECT_EQ(stored.energy, "low");
}

// Adding a path that is already stored makes a new row with a new id, and nothing attached to the
// old row carries over. Callers must use the id returned by the latest add, because an earlier one
// no longer names a song.
TEST(LibrarySongs, SamePathReplacesRowAndDropsItsLyricsAndArtwork) {
  LibraryDb db;
  const auto first = db.add("/music/a.mp3", "Old title");
  // A second song stays in the table so that the count of 2 below proves that only the row with
  // the same path was replaced.
  const auto other = db.add("/music/b.mp3");
  ASSERT_TRUE(db.library().store_lyrics(first, testsupport::words_at_seconds({"night", "light"})));
  ASSERT_TRUE(db.library().update_artwork(first, "https://art.example/a.jpg"));

  const auto second = db.add("/music/a.mp3", "New title");
  EXPECT_NE(second, first);
  auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value());
  ASSERT_EQ(songs->size(), 2u);
  const auto& replaced = (*songs)[0].id == second ? (*songs)[0] : (*songs)[1];
  EXPECT_EQ(replaced.id, second);
  EXPECT_EQ(replaced.title, "New title");
  EXPECT_EQ(replaced.artwork_url, "");
  EXPECT_TRUE(db.library().get_lyrics(first)->empty());
  EXPECT_TRUE(db.library().get_lyrics(second)->empty());
  // Counted straight in the table, because get_lyrics asks by song id and could not show words
  // left behind under some other id.
  EXPECT_EQ(raw_column(db.path(), "SELECT COUNT(*) FROM lyrics"), std::vector<std::string>{"0"});
  // "bright" shares its rhyme key with both "night" and "light", so a word that outlived its song
  // would turn up here.
  EXPECT_TRUE(db.library().find_rhyme_matches("bright", std::nullopt, -1)->empty());
  (void)other;
}

TEST(LibrarySongs, SampleReplacesAnalysedSongWithPlaceholderValues) {
  LibraryDb db;
  const auto analysed = db.add("/music/loop.wav");
  // A sample replaces by path just as an analysed song does, so the tempo, key and words of the
  // earlier row are lost.
  auto sample = db.library().ghost_add_sample("/music/loop.wav", "Loop", 4.5, 1);
  ASSERT_TRUE(sample.has_value()) << sample.error();
  EXPECT_NE(*sample, analysed);
  auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value());
  ASSERT_EQ(songs->size(), 1u);
  const LibrarySong& s = songs->front();
  // Only path, title, the 4.5 seconds and the channel count come from the caller. The rest is
  // fixed: zeros for the measurements, "sample" as both key name and source, "?" as the Camelot
  // code and "medium" as the energy, which is not computed.
  EXPECT_EQ(s, (LibrarySong{*sample, "/music/loop.wav", "Loop", 0.0, 0.0, "sample", "?", 0.0, 4.5, 0.0, "medium",
                            "sample", 1, s.date_added, ""}));
}

TEST(LibrarySongs, ListIsNewestFirstWithIdBreakingTies) {
  LibraryDb db;
  const auto a = db.add("/a");
  const auto b = db.add("/b");
  const auto c = db.add("/c");
  const auto d = db.add("/d");
  // Adds made within the same second get equal dates, so the test writes its own: /b newest, /d
  // oldest, /a and /c tied between them.
  ASSERT_EQ(raw_exec(db.path(),
                     "UPDATE songs SET date_added = '2024-01-01 00:00:00';"
                     "UPDATE songs SET date_added = '2025-06-01 12:00:00' WHERE path = '/b';"
                     "UPDATE songs SET date_added = '2023-01-01 00:00:00' WHERE path = '/d';"),
            "");
  auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value());
  std::vector<std::int64_t> ids;
  for (const auto& s : *songs) ids.push_back(s.id);
  // The date puts b first and d last, although d has the highest id. In the tie c comes before a,
  // because the higher id wins.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{b, c, a, d}));
}

TEST(LibrarySongs, RowsThatDoNotMapAreLeftOut) {
  LibraryDb db;
  const auto good = db.add("/good");
  // Rows a foreign writer could leave: NULL artwork (lists as ""), a whole
  // number tempo (widened), text that is not UTF-8, a blob path, a channel
  // count beyond u32, a real where an integer belongs.
  ASSERT_EQ(raw_exec(db.path(), R"sql(
    INSERT INTO songs (path, title, bpm, bpm_confidence, key_name, camelot, key_confidence,
                       duration_secs, lufs, energy, channels, artwork_url, date_added)
    VALUES ('/null-art', 't', 120, 1, 'C major', '8B', 1, 1, 1, 'low', 2, NULL, '2000-01-01 00:00:05'),
           ('/bad-utf8', CAST(x'ff41' AS TEXT), 1, 1, 'k', 'c', 1, 1, 1, 'low', 2, '', '2000-01-01 00:00:04'),
           (x'2f626c6f62', 't', 1, 1, 'k', 'c', 1, 1, 1, 'low', 2, '', '2000-01-01 00:00:03'),
           ('/many-channels', 't', 1, 1, 'k', 'c', 1, 1, 1, 'low', 5000000000, '', '2000-01-01 00:00:02'),
           ('/real-channels', 't', 1, 1, 'k', 'c', 1, 1, 1, 'low', 2.5, '', '2000-01-01 00:00:01');
  )sql"),
            "");
  auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value()) << songs.error();
  // Four of the six rows are dropped without failing the call, so one bad row cannot hide the
  // whole library. The good song comes first because its date is the time of the add, while the
  // inserted rows are dated 2000.
  ASSERT_EQ(songs->size(), 2u);
  EXPECT_EQ((*songs)[0].id, good);
  EXPECT_EQ((*songs)[1].path, "/null-art");
  EXPECT_EQ((*songs)[1].artwork_url, "");
  EXPECT_EQ((*songs)[1].bpm, 120.0);
}

// The paths that writers must not replace: every row's, also of rows that
// list_songs leaves out, and a file name that is not UTF-8.
TEST(LibrarySongs, EverySongPathIsListedWhateverTheRowHolds) {
  LibraryDb db;
  db.add("/good");
  ASSERT_EQ(raw_exec(db.path(), R"sql(
    INSERT INTO songs (path, title, bpm, bpm_confidence, key_name, camelot, key_confidence,
                       duration_secs, lufs, energy, channels, artwork_url)
    VALUES ('/real-channels', 't', 1, 1, 'k', 'c', 1, 1, 1, 'low', 2.5, ''),
           (CAST(x'2f6d75736963ff2e776176' AS TEXT), 't', 1, 1, 'k', 'c', 1, 1, 1, 'low', 2, ''),
           (x'2f626c6f62', CAST(x'ff41' AS TEXT), 1, 1, 'k', 'c', 1, 1, 1, 'low', 5000000000, ''),
           ('', 't', 1, 1, 'k', 'c', 1, 1, 1, 'low', 2, '');
  )sql"),
            "");
  auto paths = db.library().list_song_paths();
  ASSERT_TRUE(paths.has_value()) << paths.error();
  // Sorted so that the check does not depend on the order in which the paths are returned.
  std::ranges::sort(*paths);
  // Paths come back byte for byte: the blob is read as its bytes and the 0xff byte stays as it is.
  // Only the empty path is left out, so four of the five rows appear.
  EXPECT_EQ(*paths, (std::vector<std::string>{"/blob", "/good", "/music\xff.wav", "/real-channels"}));
  auto listed = db.library().list_songs();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->size(), 2u);  // "/good" and the empty path, which names no file
}

TEST(LibrarySongs, ValuesTheEngineCannotStoreFailTheInsert) {
  LibraryDb db;
  // SQLite stores a bound NaN as NULL, so the column's NOT NULL rule is what refuses this row, and
  // the error text below names that rule.
  NewSong song{"/nan", "NaN tempo", std::nan(""), 0.5, "C major", "8B", 0.5, 10.0, -9.0, "low", "local", 2};
  auto id = db.library().add_song(song);
  ASSERT_FALSE(id.has_value());
  EXPECT_TRUE(id.error().starts_with("Insert error: ")) << id.error();
  EXPECT_NE(id.error().find("NOT NULL"), std::string::npos) << id.error();
  // Texts travel as bound values, never as SQL.
  song.bpm = 90.0;
  song.title = "x'); DROP TABLE songs; --";
  ASSERT_TRUE(db.library().add_song(song).has_value());
  EXPECT_EQ(db.library().list_songs()->front().title, song.title);
}

// One song at a time (delete_song) or several in one go (delete_songs):
// the song goes with its words, and an unknown id is no error.
TEST(LibrarySongs, DeleteRemovesTheSongAndItsWords) {
  // Neither lambda captures anything, which is what lets both convert to the plain function
  // pointer type used in the loop's pairs.
  const auto one = [](const SongLibrary& library, std::int64_t id) { return library.delete_song(id).has_value(); };
  const auto batch = [](const SongLibrary& library, std::int64_t id) {
    return library.delete_songs(std::vector<std::int64_t>{id}).has_value();
  };
  for (const auto& [what, remove] :
       {std::pair<const char*, bool (*)(const SongLibrary&, std::int64_t)>{"one", one},
        std::pair<const char*, bool (*)(const SongLibrary&, std::int64_t)>{"batch", batch}}) {
    LibraryDb db;
    const auto gone = db.add("/gone");
    const auto kept = db.add("/kept");
    ASSERT_TRUE(db.library().store_lyrics(gone, testsupport::words_at_seconds({"one", "two"})));
    ASSERT_TRUE(db.library().store_lyrics(kept, testsupport::words_at_seconds({"three"})));
    ASSERT_TRUE(remove(db.library(), gone)) << what;
    EXPECT_TRUE(remove(db.library(), 987654)) << what;
    auto songs = db.library().list_songs();
    ASSERT_EQ(songs->size(), 1u) << what;
    EXPECT_EQ(songs->front().id, kept) << what;
    // Joining the song id to the word shows that the remaining word still belongs to the kept
    // song, which a bare count would not.
    EXPECT_EQ(raw_column(db.path(), "SELECT song_id || ':' || word FROM lyrics"),
              std::vector<std::string>{std::to_string(kept) + ":three"})
        << what;
  }
}

// Songs with words a, b, c, d at /a … /d; their ids in that order.
std::vector<std::int64_t> four_sung_songs(const LibraryDb& db) {
  std::vector<std::int64_t> ids;
  for (const char* path : {"/a", "/b", "/c", "/d"}) {
    ids.push_back(db.add(path));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns a vector. Every song gets the same three words, so an
    // untouched song counts 3.
    EXPECT_TRUE(db.library().store_lyrics(ids.back(), testsupport::words_at_seconds({"one", "two", "three"})));
  }
  return ids;
}

// The paths of the songs left and how many words each still has.
std::vector<std::string> songs_and_word_counts(const LibraryDb& db) {
  // The subquery keeps a song in the result even when it has no words: one that lost them all
  // would read "/b:0", whereas a join would drop it and hide the damage.
  return raw_column(db.path(),
                    "SELECT s.path || ':' || (SELECT COUNT(*) FROM lyrics WHERE song_id = s.id) "
                    "FROM songs s ORDER BY s.id");
}

TEST(LibrarySongs, DeleteSongsRemovesEachWithItsWords) {
  LibraryDb db;
  const auto ids = four_sung_songs(db);
  // The ids are out of order with an unknown one in the middle. The result has one flag per id
  // asked for, and the unknown id counts as deleted, since no such song remains.
  const std::vector<std::int64_t> doomed = {ids[3], 987654, ids[0]};
  auto deleted = db.library().delete_songs(doomed);
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(*deleted, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(songs_and_word_counts(db), (std::vector<std::string>{"/b:3", "/c:3"}));
  auto none = db.library().delete_songs({});
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->empty());
}

// A delete that fails partway through its song's words (here a trigger
// refuses the third word) leaves that song whole; the transaction goes on.
// When the failure makes the engine abandon the whole transaction, as a
// full disk would, the songs deleted earlier in it are reported as kept,
// because they are, and the rest are still deleted.
TEST(LibrarySongs, DeleteSongsKeepsEverySongItCouldNotDeleteWhole) {
  // The flags follow the order /a, /b, /c, /d, and the refused word belongs to /b. ABORT undoes
  // only the failing statement, so /a stays deleted and just /b is false. ROLLBACK ends the
  // transaction and brings /a back, so its flag must turn from true to false, while /c and /d are
  // deleted afterwards.
  const struct {
    const char* raise;
    std::vector<bool> deleted;
    std::vector<std::string> left;
  } cases[] = {
      {"RAISE(ABORT, 'kept')", {true, false, true, true}, {"/b:3"}},
      {"RAISE(ROLLBACK, 'kept')", {false, false, true, true}, {"/a:3", "/b:3"}},
  };
  for (const auto& c : cases) {
    LibraryDb db;
    const auto ids = four_sung_songs(db);
    ASSERT_EQ(raw_exec(db.path(),
                       "CREATE TRIGGER refuse BEFORE DELETE ON lyrics WHEN old.song_id = " + std::to_string(ids[1]) +
                           " AND old.word = 'three' BEGIN SELECT " + c.raise + "; END"),
              "");
    // A song that could not be deleted is no error of the call; it shows only in the flags, so
    // callers must read them.
    auto deleted = db.library().delete_songs(ids);
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_EQ(*deleted, c.deleted) << c.raise;
    // The count of 3 for a kept song proves that words already removed before the refusal came
    // back.
    EXPECT_EQ(songs_and_word_counts(db), c.left) << c.raise;
  }
}

TEST(LibrarySongs, ArtworkIsSetOnItsRowOnly) {
  LibraryDb db;
  const auto a = db.add("/a");
  const auto b = db.add("/b");
  ASSERT_TRUE(db.library().update_artwork(b, "https://art.example/b.png"));
  // An id without a row is accepted and changes nothing, as with the deletes.
  ASSERT_TRUE(db.library().update_artwork(4242, "https://art.example/none.png"));
  const auto songs = db.library().list_songs();
  ASSERT_TRUE(songs.has_value());
  for (const auto& s : *songs) {
    EXPECT_EQ(s.artwork_url, s.id == b ? "https://art.example/b.png" : "") << s.id;
  }
  (void)a;
}

TEST(LibrarySongs, ClearAllCountsAndNeverReusesIds) {
  LibraryDb db;
  auto empty = db.library().clear_all();
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, 0);
  db.add("/a");
  db.add("/b");
  const auto last = db.add("/c");
  ASSERT_TRUE(db.library().store_lyrics(last, testsupport::words_at_seconds({"word"})));
  auto cleared = db.library().clear_all();
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  // The count is of songs only: the word stored for the last one would make it 4.
  EXPECT_EQ(*cleared, 3);
  EXPECT_TRUE(db.library().list_songs()->empty());
  EXPECT_EQ(raw_column(db.path(), "SELECT COUNT(*) FROM lyrics"), std::vector<std::string>{"0"});
  // Ids keep rising even after the table is emptied, so an id that a caller still holds from
  // before the clear can never point to a different, newer song.
  EXPECT_GT(db.add("/d"), last);
}

// The deletes run in one transaction: when the second fails (here a
// trigger refuses it; a kill or a full disk would do the same), no song is
// left without its words.
TEST(LibrarySongs, ClearAllThatFailsMidwayDeletesNothing) {
  LibraryDb db;
  const auto id = db.add("/a");
  ASSERT_TRUE(db.library().store_lyrics(id, testsupport::words_at_seconds({"one", "two", "three"})));
  // ABORT undoes only the statement that raised it. The words deleted earlier therefore return
  // only if clear_all itself rolls its transaction back.
  ASSERT_EQ(raw_exec(db.path(),
                     "CREATE TRIGGER keep_songs BEFORE DELETE ON songs "
                     "BEGIN SELECT RAISE(ABORT, 'songs are kept'); END"),
            "");
  auto cleared = db.library().clear_all();
  ASSERT_FALSE(cleared.has_value());
  // The error is the name of the failed step followed by SQLite's own message, here the trigger's
  // text.
  EXPECT_EQ(cleared.error(), "delete songs: songs are kept");
  EXPECT_EQ(raw_column(db.path(), "SELECT COUNT(*) FROM songs"), std::vector<std::string>{"1"});
  EXPECT_EQ(raw_column(db.path(), "SELECT COUNT(*) FROM lyrics"), std::vector<std::string>{"3"});
}

TEST(LibrarySongs, EveryOperationReportsAnUnopenableDatabase) {
  LibraryDb db;
  // The library was opened while the folder existed. The calls below still fail because each needs
  // to open the database anew, and SQLite does not create missing folders.
  std::filesystem::remove_all(db.dir());
  const SongLibrary& library = db.library();
  // Generic because the results hold different value types. A call that wrongly succeeds gives an
  // empty string, which then fails the prefix check.
  const auto error_of = [](const auto& result) { return result.has_value() ? std::string() : result.error(); };
  // The arguments hardly matter, since the connection fails before they are used. A new operation
  // on SongLibrary needs its own entry here to be covered.
  const std::vector<std::string> errors = {
      error_of(library.add_song(NewSong{})),
      error_of(library.ghost_add_sample("/p", "t", 1.0, 2)),
      error_of(library.list_songs()),
      error_of(library.list_song_paths()),
      error_of(library.get_lyrics(1)),
      error_of(library.delete_song(1)),
      error_of(library.delete_songs(std::vector<std::int64_t>{1})),
      error_of(library.store_lyrics(1, {})),
      error_of(library.update_artwork(1, "u")),
      error_of(library.clear_all()),
      error_of(library.find_word_matches(1)),
      error_of(library.find_songs_with_rhyme_matches(1)),
      error_of(library.find_rhyme_matches("night", std::nullopt, 10)),
  };
  for (const auto& e : errors) EXPECT_TRUE(e.starts_with("DB error: ")) << e;
}

}  // namespace
}  // namespace desktop
