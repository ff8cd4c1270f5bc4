// The library phrase source: the normal form of words, the phrase's
// tokens, the snapshot of a real library with stored words, and the search
// order and match it answers.
#include "desktop/commands/phrase_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/commands/app_state.h"
#include "tests/support/library_db.h"

namespace desktop::commands {
namespace {

using testsupport::words_at_seconds;

TEST(PhraseWords, NormalFormKeepsLettersNumbersAndTheAsciiApostrophe) {
  const std::pair<std::string, std::string> cases[] = {
      {"Don't!", "don't"},
      {"ROCK-N-ROLL", "rocknroll"},
      {"don\u2019t", "dont"},          // the typographic apostrophe goes
      {"Ⅻ", "ⅻ"},                      // a letter number, lower-cased
      {"½-time", "½time"},             // other numbers stay
      {"٣", "٣"},                      // an Arabic-Indic digit
      {"İstanbul", "i\u0307stanbul"},  // the full mapping, two code points
      {"Straße", "straße"},
      {"—", ""},
      {"...", ""},
      {"a\xFF"
       "b",
       "ab"},  // ill-formed bytes are dropped
  };
  for (const auto& [word, normal] : cases) EXPECT_EQ(normalize_phrase_word(word), normal) << word;
}

TEST(PhraseWords, TokensSplitAtRunsOfWhiteSpace) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Hello,   world!", {"hello", "world"}},
      {"  \u00A0love\u3000me\u2029tender\t", {"love", "me", "tender"}},
      {"rock - roll", {"rock", "roll"}},  // a lone dash is no token
      {"a\u200Bb", {"ab"}},               // a zero-width space is not White_Space
      {"...", {}},
      {"", {}},
  };
  for (const auto& [phrase, tokens] : cases) EXPECT_EQ(phrase_tokens(phrase), tokens) << phrase;
}

// A snapshot made by hand: song 3 (newest), song 2, song 1.
SqlitePhraseLibrary snapshot(std::optional<std::int64_t> prefer = std::nullopt) {
  using W = TimestampedWordData;
  return SqlitePhraseLibrary(
      prefer, {{3, {W{"We", 10.0, 10.4}, W{"will", 10.5, 10.9}, W{"Rock", 11.0, 11.4}, W{"you", 11.5, 12.0}}},
               {2,
                {W{"rock", 1.0, 1.2}, W{"-", 1.3, 1.4}, W{"you", 1.5, 1.8}, W{"we", 2.0, 2.2}, W{"will", 2.3, 2.6},
                 W{"rock", 2.7, 2.9}, W{"you", 2.6, 3.1}}},
               {1,
                {W{"don't", 5.0, 5.3}, W{"stop", 5.4, 5.8}, W{"we", 6.0, 6.2}, W{"will", 6.3, 6.5}, W{"rock", 6.6, 6.8},
                 W{"you", 6.9, 7.3}}}});
}

TEST(PhrasePhrases, TheNewestSongWinsUnlessAnotherIsPreferred) {
  const auto newest = snapshot().find_phrase("We will ROCK you!", std::nullopt);
  ASSERT_TRUE(newest) << newest.error().text();
  EXPECT_EQ(newest->song_id, 3);
  EXPECT_EQ(newest->start_secs, 10.0);
  EXPECT_EQ(newest->end_secs, 12.0);
  ASSERT_EQ(newest->words.size(), 4u);
  EXPECT_EQ(newest->words[2].text, "Rock");  // as stored
  EXPECT_DOUBLE_EQ(newest->words[2].start, 1.0);
  EXPECT_DOUBLE_EQ(newest->words[3].end, 2.0);
  EXPECT_EQ(newest->words[0].start, 0.0);

  // The call's preference, else the snapshot's; an id that is not there
  // changes nothing.
  EXPECT_EQ(snapshot().find_phrase("we will rock you", 1)->song_id, 1);
  EXPECT_EQ(snapshot(1).find_phrase("we will rock you", std::nullopt)->song_id, 1);
  EXPECT_EQ(snapshot(1).find_phrase("we will rock you", 2)->song_id, 2);
  EXPECT_EQ(snapshot(77).find_phrase("we will rock you", std::nullopt)->song_id, 3);
  EXPECT_EQ(snapshot().find_word("Don't", std::nullopt)->song_id, 1);
}

TEST(PhrasePhrases, MatchesAreConsecutiveStoredWordsAtTheFirstPlace) {
  // Song 2 sings "rock you" first after a dash, which keeps its place, and
  // then at 2.7 s; the later word starts before the first and gets 0.
  const auto late = snapshot(2).find_phrase("rock you", std::nullopt);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->start_secs, 2.7);
  EXPECT_EQ(late->end_secs, 3.1);
  EXPECT_EQ(late->words[1].start, 0.0);
  EXPECT_DOUBLE_EQ(late->words[1].end, 0.4);
  // The same phrase in the newest song, where it is sung once.
  EXPECT_EQ(snapshot().find_phrase("rock you", std::nullopt)->start_secs, 11.0);
  // A typographic apostrophe does not match a stored ASCII one.
  EXPECT_EQ(snapshot().find_phrase("don\u2019t stop", std::nullopt).error().text(),
            "library lookup failed: no library hit for \"don\u2019t stop\"");
}

TEST(PhrasePhrases, FailuresAreLookupTexts) {
  const struct {
    std::string phrase;
    std::string text;
  } cases[] = {
      {"...", "library lookup failed: empty phrase"},
      {"  ", "library lookup failed: empty phrase"},
      {"say \"stop\" now", "library lookup failed: no library hit for \"say \"stop\" now\""},
      {"you we will rock you rock", "library lookup failed: no library hit for \"you we will rock you rock\""},
  };
  for (const auto& c : cases) {
    const auto r = snapshot().find_phrase(c.phrase, std::nullopt);
    ASSERT_FALSE(r) << c.phrase;
    EXPECT_EQ(r.error().kind(), session::SessionErrorKind::LibraryLookup);
    EXPECT_EQ(r.error().text(), c.text);
  }
  const SqlitePhraseLibrary empty(std::nullopt, {});
  EXPECT_EQ(empty.find_phrase("love", std::nullopt).error().text(),
            "library lookup failed: no library hit for \"love\"");
}

TEST(PhraseSnapshot, TakenFromTheLibraryNewestFirstWithoutSongsThatHaveNoWords) {
  AppState without(std::nullopt);
  EXPECT_EQ(SqlitePhraseLibrary::from_state(without, std::nullopt).error(), "Library not initialized");

  testsupport::LibraryDb db;
  const std::int64_t older = db.add("/music/older.wav");
  const std::int64_t silent = db.add("/music/instrumental.wav");
  const std::int64_t newer = db.add("/music/newer.wav");
  ASSERT_TRUE(db.library().store_lyrics(older, words_at_seconds({"Hello", "Wörld"})));
  ASSERT_TRUE(db.library().store_lyrics(newer, words_at_seconds({"say", "hello", "wörld"})));
  AppState state(db.library());
  const auto library = SqlitePhraseLibrary::from_state(state, older);
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(library->prefer_song(), older);
  ASSERT_EQ(library->song_words().size(), 2u);
  EXPECT_EQ(library->song_words()[0].first, newer);
  EXPECT_EQ(library->song_words()[1].first, older);
  EXPECT_NE(library->song_words()[0].first, silent);
  ASSERT_EQ(library->song_words()[0].second.size(), 3u);

  // The snapshot's preference holds; the call's overrides it.
  const auto preferred = library->find_phrase("HELLO, WÖRLD", std::nullopt);
  ASSERT_TRUE(preferred) << preferred.error().text();
  EXPECT_EQ(preferred->song_id, older);
  EXPECT_EQ(preferred->start_secs, 1.0);
  EXPECT_EQ(preferred->end_secs, 2.5);
  const auto newest = library->find_phrase("hello wörld", newer);
  EXPECT_EQ(newest->song_id, newer);
  EXPECT_EQ(newest->start_secs, 2.0);
  // The library lock is free again.
  EXPECT_TRUE(state.library.lock_safe()->has_value());
}

}  // namespace
}  // namespace desktop::commands
