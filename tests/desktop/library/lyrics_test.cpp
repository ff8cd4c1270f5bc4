// The lyrics table: storing a song's words (lower-cased, keyed, in one
// transaction) and reading them back.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "desktop/library/library.h"
#include "tests/support/library_db.h"

namespace desktop {
namespace {

using testsupport::LibraryDb;
using testsupport::raw_column;
using testsupport::raw_exec;
using testsupport::words_at_seconds;

// Stores word lists through the library and reads them back, partly with raw SQL for what the
// library's reader does not return, such as the rhyme key. The tests pin down that words are
// folded to lower case before they are keyed and compared, that a store replaces the song's whole
// list, and that a refused store leaves the earlier list as it was. Songs have to be added first,
// because lyrics rows refer to them.
TEST(LibraryLyrics, WordsAreStoredLowerCasedWithTheirRhymeKeys) {
  LibraryDb db;
  const auto id = db.add("/song");
  const std::vector<TimestampedWordData> words = {
      {"Night", 0.5, 0.9, 0.75}, {"İSTANBUL", 1.25, 2.0, 0.5}, {"CAFÉ", 3.0, 3.5, 1.0}, {"Don't", 4.0, 4.2, 0.25}};
  ASSERT_TRUE(db.library().store_lyrics(id, words));
  auto stored = db.library().get_lyrics(id);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // The dotted capital İ lowers to two code points, i and the combining dot U+0307, which is why
  // the expected bytes are spelled out.
  EXPECT_EQ(*stored, (std::vector<TimestampedWordData>{{"night", 0.5, 0.9, 0.75},
                                                       {"i\xCC\x87stanbul", 1.25, 2.0, 0.5},
                                                       {"café", 3.0, 3.5, 1.0},
                                                       {"don't", 4.0, 4.2, 0.25}}));
  EXPECT_EQ(raw_column(db.path(), "SELECT rime_key FROM lyrics ORDER BY start_secs"),
            (std::vector<std::string>{"AY", "nbul", "afé", "ont"}));
}

// Duplicates are judged after lower-casing, and the first one wins: "Love" at 1.0 keeps its end
// 1.5 and confidence 0.9, while "love" at 1.0 with 1.6 and 0.8 is dropped without an error. The
// same word at 2.0 is a row of its own.
TEST(LibraryLyrics, OneRowPerStartAndLowerCasedWord) {
  LibraryDb db;
  const auto id = db.add("/song");
  ASSERT_TRUE(db.library().store_lyrics(
      id, std::vector<TimestampedWordData>{{"Love", 1.0, 1.5, 0.9}, {"love", 1.0, 1.6, 0.8}, {"love", 2.0, 2.5, 0.7}}));
  auto stored = db.library().get_lyrics(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, (std::vector<TimestampedWordData>{{"love", 1.0, 1.5, 0.9}, {"love", 2.0, 2.5, 0.7}}));
}

TEST(LibraryLyrics, WordsComeBackByStartThenStorageOrder) {
  LibraryDb db;
  const auto id = db.add("/song");
  ASSERT_TRUE(db.library().store_lyrics(
      id, std::vector<TimestampedWordData>{{"c", 3.0, 3.1, 1.0}, {"b", 1.0, 1.1, 1.0}, {"a", 1.0, 1.1, 1.0}}));
  auto stored = db.library().get_lyrics(id);
  ASSERT_TRUE(stored.has_value());
  std::vector<std::string> texts;
  for (const auto& w : *stored) texts.push_back(w.word);
  // "b" and "a" both start at 1.0 and keep the order they were stored in; a sort by word would put
  // "a" first.
  EXPECT_EQ(texts, (std::vector<std::string>{"b", "a", "c"}));
  // An id without a song reads as an empty list, not as an error.
  EXPECT_TRUE(db.library().get_lyrics(id + 100)->empty());
}

TEST(LibraryLyrics, StoringReplacesAndAnEmptyListOnlyDeletes) {
  LibraryDb db;
  const auto id = db.add("/song");
  const auto other = db.add("/other");
  ASSERT_TRUE(db.library().store_lyrics(other, words_at_seconds({"stay"})));
  ASSERT_TRUE(db.library().store_lyrics(id, words_at_seconds({"one", "two"})));
  ASSERT_TRUE(db.library().store_lyrics(id, words_at_seconds({"three"})));
  EXPECT_EQ(db.library().get_lyrics(id)->size(), 1u);
  ASSERT_TRUE(db.library().store_lyrics(id, {}));
  EXPECT_TRUE(db.library().get_lyrics(id)->empty());
  EXPECT_EQ(db.library().get_lyrics(other)->size(), 1u);
}

TEST(LibraryLyrics, WordsForAMissingSongFail) {
  LibraryDb db;
  db.add("/song");
  auto stored = db.library().store_lyrics(777, words_at_seconds({"ghost", "words"}));
  ASSERT_FALSE(stored.has_value());
  EXPECT_TRUE(stored.error().starts_with("Insert lyrics error: ")) << stored.error();
  EXPECT_NE(stored.error().find("FOREIGN KEY"), std::string::npos) << stored.error();
  EXPECT_EQ(raw_column(db.path(), "SELECT COUNT(*) FROM lyrics"), std::vector<std::string>{"0"});
  // With no words there is no row to insert, so the foreign key is never tested and the call
  // succeeds even for a missing song.
  EXPECT_TRUE(db.library().store_lyrics(777, {}).has_value());
}

TEST(LibraryLyrics, AFailurePartWayKeepsThePreviousWords) {
  LibraryDb db;
  const auto id = db.add("/song");
  ASSERT_TRUE(db.library().store_lyrics(id, words_at_seconds({"old", "words"})));
  // A trigger stands in for a write that fails after some words went in.
  ASSERT_EQ(raw_exec(db.path(),
                     "CREATE TRIGGER refuse BEFORE INSERT ON lyrics WHEN NEW.word = 'boom' "
                     "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;"),
            "");
  // "BOOM" reaches the trigger as "boom". By then the old words are deleted and "new" and "words"
  // are inserted, so the old list can only survive if the whole transaction is rolled back;
  // RAISE(ABORT) by itself undoes just the failing statement.
  auto stored = db.library().store_lyrics(id, words_at_seconds({"new", "words", "BOOM", "after"}));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error(), "Insert lyrics error: boom refused");
  auto kept = db.library().get_lyrics(id);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, words_at_seconds({"old", "words"}));
}

// A NaN would reach SQLite as NULL, which the ignore rule of the insert
// swallowed: the word was lost and the call still succeeded.
TEST(LibraryLyrics, AWordWithAValueThatIsNotFiniteIsRefusedAndTheOldWordsStay) {
  LibraryDb db;
  const auto id = db.add("/song");
  ASSERT_TRUE(db.library().store_lyrics(id, words_at_seconds({"old", "words"})));
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Start, end and confidence each get a bad value in turn, and infinities are refused just as NaN
  // is.
  const struct {
    TimestampedWordData bad;
    std::string error;
  } cases[] = {
      {{"Night", kNaN, 2.5, 0.9},
       "Insert lyrics error: word 2 (\"Night\") has a value that is not finite: start nan, end 2.5, confidence 0.9"},
      {{"fall", 2.0, kInf, 0.9},
       "Insert lyrics error: word 2 (\"fall\") has a value that is not finite: start 2, end inf, confidence 0.9"},
      {{"down", -kInf, 2.5, 0.9},
       "Insert lyrics error: word 2 (\"down\") has a value that is not finite: start -inf, end 2.5, confidence 0.9"},
      {{"slow", 2.0, 2.5, kNaN},
       "Insert lyrics error: word 2 (\"slow\") has a value that is not finite: start 2, end 2.5, confidence nan"},
  };
  for (const auto& c : cases) {
    // The bad word sits between two good ones: the message counts from one, hence "word 2", and
    // quotes the word with its capitals as given.
    const std::vector<TimestampedWordData> words = {{"new", 1.0, 1.5, 0.9}, c.bad, {"after", 3.0, 3.5, 0.9}};
    auto stored = db.library().store_lyrics(id, words);
    ASSERT_FALSE(stored.has_value()) << c.bad.word;
    EXPECT_EQ(stored.error(), c.error);
    // The cases share one song, so a case that changed the stored words would also fail the ones
    // after it.
    EXPECT_EQ(db.library().get_lyrics(id).value(), words_at_seconds({"old", "words"}));
  }
}

}  // namespace
}  // namespace desktop
