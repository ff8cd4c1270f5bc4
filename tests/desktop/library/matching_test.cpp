// Word and rhyme matching, checked against a plain matcher over the same
// words, and the cases where the ranking rules matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "desktop/library/connection.h"
#include "desktop/library/library.h"
#include "desktop/library/rhyme_ranking.h"
#include "engine/lyrics/rhyme.h"
#include "platform/unicode.h"
#include "tests/support/library_db.h"

namespace desktop {
namespace {

using testsupport::LibraryDb;
using testsupport::raw_exec;
using testsupport::words_at_seconds;

// Checks the library's word and rhyme matching against two independent answers: a nested-loop
// matcher held in memory and a single SQL join. Random songs are stored in the database and handed
// to the matcher in the same order, then both are asked the same questions and the rankings,
// scores and pairs are compared one by one. Smaller tests with hand-counted scores cover limits,
// stop words, short keys and ties. The stop words here apply to exact word matches only; the rhyme
// searches do not consult them.
const std::set<std::string> kStop = {"the", "a",  "an",  "is", "it", "and", "but", "to",  "in", "of", "for",
                                     "on",  "i",  "you", "me", "we", "my",  "be",  "do",  "no", "so", "up",
                                     "if",  "or", "at",  "by", "am", "as",  "he",  "she", "us", "oh", "ah"};

// One stored word as the plain matcher sees it: rows of a song in storage
// order, which is also row id order.
struct Row {
  std::int64_t song;
  std::string word;
  double start;
  std::string key;
};

// The songs' ranking and pairs, computed the long way.
struct Expected {
  std::int64_t id;
  double score;
  std::vector<WordPairMatch> pairs;
};

// Songs go in through add, and the queries then scan all rows without an index or a grouping
// shortcut. The order of rows_ stands in for row id order, so add has to be called in the order in
// which the library stored the songs.
class Matcher {
 public:
  void add(std::int64_t song, const std::vector<std::string>& words) {
    const auto timed = words_at_seconds(words);
    for (const auto& w : timed) {
      // The key is taken from the lower-cased word, as the library does when it stores one. Starts
      // from words_at_seconds differ within a song, so the rule of one row per start and word
      // drops nothing that this list would still hold.
      const std::string lowered = platform::unicode::to_lower(w.word);
      rows_.push_back({song, lowered, w.start_secs, engine::rhyme::rime_key(lowered)});
    }
  }

  // A pair scores 10 and each distinct shared word 5, and the list of pairs is not capped.
  // Comparing the source word with the stop list is enough, since both words are equal.
  std::vector<Expected> words(std::int64_t source) const {
    return rank(
        source, [](const Row& s, const Row& m) { return s.word == m.word && !kStop.contains(s.word); },
        [](const Row& s) { return s.word; }, 10, 5, std::nullopt, "exact");
  }

  std::vector<Expected> rhymes(std::int64_t source) const {
    return rank(
        source,
        [](const Row& s, const Row& m) {
          // The length is counted in code points, not bytes: a key of just "é" takes two bytes but
          // is one letter, and must be refused like "e".
          return s.key == m.key && s.word != m.word && platform::unicode::decode_utf8(s.key).size() >= 2;
        },
        [](const Row& s) { return s.key; }, 2, 5, 50, "rhyme");
  }

  // Finds single rows instead of ranked songs. One-letter keys count here, unlike in rhymes, and
  // only an empty key gives up early. Each song with a hit needs an entry in titles, because at
  // throws for a missing id.
  std::vector<RhymeMatch> hits(const std::string& word, std::int64_t exclude, std::size_t limit,
                               const std::map<std::int64_t, std::string>& titles) const {
    const std::string lowered = platform::unicode::to_lower(word);
    const std::string key = engine::rhyme::rime_key(lowered);
    std::vector<RhymeMatch> out;
    if (key.empty()) return out;
    for (const Row& r : rows_) {
      if (r.key == key && r.song != exclude && r.word != lowered) {
        out.push_back({r.song, titles.at(r.song), r.word, r.start, key});
      }
    }
    std::stable_sort(out.begin(), out.end(), [](const RhymeMatch& a, const RhymeMatch& b) {
      return std::tie(a.song_id, a.timestamp_secs) < std::tie(b.song_id, b.timestamp_secs);
    });
    // The cut comes after the sort, so a limit keeps the lowest song ids and earliest times, not
    // the rows added first.
    if (out.size() > limit) out.resize(limit);
    return out;
  }

 private:
  // Shared by both rankings: pairs_with decides whether a source row and another song's row belong
  // together, and distinct_of names what earns the bonus for variety, the word itself or its key.
  // An empty cap keeps all pairs.
  template <typename Pairs, typename Distinct>
  std::vector<Expected> rank(std::int64_t source, Pairs pairs_with, Distinct distinct_of, std::int64_t pair_weight,
                             std::int64_t distinct_weight, std::optional<std::size_t> cap,
                             const std::string& type) const {
    // The map hands the songs out by ascending id, and the stable sort by score further down
    // relies on that to break ties.
    std::map<std::int64_t, std::vector<std::pair<const Row*, const Row*>>> by_song;
    for (const Row& s : rows_) {
      if (s.song != source) continue;
      for (const Row& m : rows_) {
        if (m.song != source && pairs_with(s, m)) by_song[m.song].push_back({&s, &m});
      }
    }
    std::vector<Expected> out;
    for (auto& [song, pairs] : by_song) {
      std::set<std::string> distinct;
      for (const auto& [s, m] : pairs) distinct.insert(distinct_of(*s));
      // The score is taken before the cap trims the pairs, so pairs that are not listed still
      // count. With 8 × 10 rhyming pairs on one key it is 80 × 2 + 1 × 5 = 165, although 50 are
      // kept.
      const auto score = static_cast<std::int64_t>(pairs.size()) * pair_weight +
                         static_cast<std::int64_t>(distinct.size()) * distinct_weight;
      // Source rows come in storage order, each with its partners in storage
      // order; a stable sort by source start keeps that order among ties.
      std::stable_sort(pairs.begin(), pairs.end(),
                       [](const auto& a, const auto& b) { return a.first->start < b.first->start; });
      if (cap && pairs.size() > *cap) pairs.resize(*cap);
      Expected e{song, static_cast<double>(score), {}};
      for (const auto& [s, m] : pairs) {
        // Only a rhyme names the partner's word; in an exact match it would repeat the source
        // word.
        e.pairs.push_back(
            {s->word, s->start, m->start, type, type == "rhyme" ? std::optional<std::string>(m->word) : std::nullopt});
      }
      out.push_back(std::move(e));
    }
    // Songs with equal scores stay in ascending id order, which decides who gets the last of the
    // 20 places.
    std::stable_sort(out.begin(), out.end(), [](const Expected& a, const Expected& b) { return a.score > b.score; });
    if (out.size() > 20) out.resize(20);
    return out;
  }

  std::vector<Row> rows_;
};

std::vector<Expected> summarise(const std::vector<WordMatchResult>& results) {
  std::vector<Expected> out;
  for (const auto& r : results) out.push_back({r.song.id, r.total_score, r.matches});
  return out;
}

// A failed ASSERT_EQ leaves this function only, which keeps the loop from indexing past the
// shorter list; the calling test carries on with its next source.
void expect_same(const std::vector<Expected>& got, const std::vector<Expected>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << what << " rank " << i;
    EXPECT_EQ(got[i].score, want[i].score) << what << " rank " << i;
    EXPECT_EQ(got[i].pairs, want[i].pairs) << what << " rank " << i;
  }
}

// Words chosen so that songs share words, rhymes, stop words, one-letter
// keys ("e", "be") and non-ASCII letters.
const std::vector<std::string> kVocabulary = {
    "Night", "light", "fight", "bright", "sky",    "my",    "rain", "away",  "stay",   "love", "dove", "above",
    "heart", "apart", "start", "fire",   "desire", "dream", "go",   "slow",  "the",    "you",  "and",  "e",
    "be",    "Café",  "été",   "ÉTÉ",    "moon",   "soon",  "123",  "don't", "motion", "ocean"};

// The database and its in-memory double, which fill keeps in step. The ids are in the order the
// songs were added, and titles serves the rhyme hits, which report the song's title.
struct Library {
  LibraryDb db;
  Matcher matcher;
  std::vector<std::int64_t> ids;
  std::map<std::int64_t, std::string> titles;
};

void fill(Library& lib, std::uint32_t seed, int songs, int max_words) {
  // The standard fixes the output of mt19937 for a seed but not that of its distributions, so
  // drawing with % gives the same songs with any standard library.
  std::mt19937 random(seed);
  for (int s = 0; s < songs; ++s) {
    const std::string title = "Song " + std::to_string(s);
    const auto id = lib.db.add("/music/" + std::to_string(s) + ".mp3", title);
    std::vector<std::string> words;
    // The count runs from 0 to max_words inclusive, so songs without words can occur as well.
    const int count = static_cast<int>(random() % static_cast<unsigned>(max_words + 1));
    for (int w = 0; w < count; ++w) words.push_back(kVocabulary[random() % kVocabulary.size()]);
    ASSERT_TRUE(lib.db.library().store_lyrics(id, words_at_seconds(words)));
    lib.matcher.add(id, words);
    lib.ids.push_back(id);
    lib.titles[id] = title;
  }
}

TEST(LibraryMatching, AgreesWithAPlainMatcher) {
  struct Case {
    std::uint32_t seed;
    int songs;
    int max_words;
  };
  // The third case has 24 songs, so a source can have up to 23 partners and the limit of 20 can
  // come into play.
  const Case cases[] = {{1, 3, 6}, {2, 6, 20}, {3, 24, 14}};
  for (const auto& c : cases) {
    Library lib;
    fill(lib, c.seed, c.songs, c.max_words);
    for (std::int64_t source : lib.ids) {
      const std::string what = "seed " + std::to_string(c.seed) + " source " + std::to_string(source);
      auto words = lib.db.library().find_word_matches(source);
      ASSERT_TRUE(words.has_value()) << words.error();
      expect_same(summarise(*words), lib.matcher.words(source), "words " + what);
      auto rhymes = lib.db.library().find_songs_with_rhyme_matches(source);
      ASSERT_TRUE(rhymes.has_value()) << rhymes.error();
      expect_same(summarise(*rhymes), lib.matcher.rhymes(source), "rhymes " + what);
    }
    // The list mixes words that are not in the vocabulary, capitals, a one-letter word, accented
    // letters and a string without letters.
    for (const std::string word : {"tonight", "NIGHT", "pain", "glove", "e", "café", "ÉTÉ", "!!"}) {
      for (std::optional<std::int64_t> exclude : {std::optional<std::int64_t>(), std::optional(lib.ids[0])}) {
        for (std::int64_t limit : {std::int64_t{-1}, std::int64_t{3}}) {
          auto hits = lib.db.library().find_rhyme_matches(word, exclude, limit);
          ASSERT_TRUE(hits.has_value()) << hits.error();
          // The matcher takes plain values, so -1 stands for excluding no song, and a negative
          // limit, which means no limit to the library, becomes SIZE_MAX.
          EXPECT_EQ(*hits, lib.matcher.hits(word, exclude.value_or(-1), limit < 0 ? SIZE_MAX : limit, lib.titles))
              << word << " seed " << c.seed;
        }
      }
    }
  }
}

// The rhyme ranking, written as the one join it counts, for comparison:
// "id:keys:pairs" for each ranked song.
std::vector<std::string> rhyme_ranking_as_a_join(const std::string& path, std::int64_t source) {
  // The three values are joined into one string because raw_column yields a single column. The
  // join with songs drops lyrics whose song is gone, and the order by song id after the score
  // settles ties the same way as the ranking under test.
  return testsupport::raw_column(path,
                                 "SELECT m.song_id || ':' || COUNT(DISTINCT src.rime_key) || ':' || COUNT(*) "
                                 "FROM lyrics src "
                                 "JOIN lyrics m ON m.rime_key = src.rime_key AND m.song_id <> src.song_id "
                                 "AND LOWER(m.word) <> LOWER(src.word) "
                                 "JOIN songs s ON s.id = m.song_id "
                                 "WHERE src.song_id = " +
                                     std::to_string(source) +
                                     " AND LENGTH(src.rime_key) >= 2 AND src.rime_key <> '' "
                                     "GROUP BY m.song_id "
                                     "ORDER BY (COUNT(DISTINCT src.rime_key) * 5 + COUNT(*) * 2) DESC, m.song_id "
                                     "LIMIT 20");
}

TEST(LibraryMatching, RhymeRankingAgreesWithTheJoinAsWritten) {
  Library lib;
  // With 40 songs a source can have up to 39 partners, enough to fill the ranking of 20.
  fill(lib, 11, 40, 18);
  // Rows another program wrote: capitals, which lower() folds for ASCII
  // letters only (so "LIGHT" is the word light, "ÉTÉ" is not the word été);
  // words of a song that is gone, which rank nowhere; and a song row whose
  // title is not text, which keeps its place but is left out.
  std::string foreign;
  const std::vector<std::string> capitals = {"LIGHT", "Night", "ÉTÉ", "Été", "HEART", "Dove", "MOON", "Fire"};
  for (std::size_t i = 0; i < capitals.size(); ++i) {
    // Each capitalised word goes to a different one of the first eight songs, with starts from 100
    // on, well clear of the at most 18 words that fill gave it.
    const std::string song = std::to_string(lib.ids[i % lib.ids.size()]);
    foreign += "INSERT INTO lyrics (song_id, word, start_secs, end_secs, rime_key) VALUES (" + song + ", '" +
               capitals[i] + "', " + std::to_string(100 + i) + ", 101, '" + engine::rhyme::rime_key(capitals[i]) +
               "');";
  }
  // "AY" is the key of "night" and "light", so these rows would weigh heavily if they counted: for
  // a source with one "night", 30 pairs × 2 + 1 key × 5 = 65 points.
  for (int w = 0; w < 30; ++w) {
    foreign += "INSERT INTO lyrics (song_id, word, start_secs, end_secs, rime_key) VALUES (9999, 'light', " +
               std::to_string(w) + ", 1, 'AY');";
  }
  const std::int64_t unmapped = lib.ids[5];
  foreign += "UPDATE songs SET title = x'ff' WHERE id = " + std::to_string(unmapped) + ";";
  ASSERT_EQ(raw_exec(lib.db.path(), foreign), "");

  std::size_t full_rankings = 0;
  for (std::int64_t source : lib.ids) {
    auto expected = rhyme_ranking_as_a_join(lib.db.path(), source);
    // Counted before the unmapped song is taken out, because that song uses up one of the 20
    // places: a full ranking that contains it leaves 19 results, not 20 with a replacement.
    full_rankings += expected.size() == 20 ? 1 : 0;
    // The colon closes the id, so that removing song 6, say, does not also remove song 60.
    std::erase_if(expected, [&](const std::string& row) { return row.starts_with(std::to_string(unmapped) + ":"); });

    auto connection = desktop::connect(lib.db.library().db_path());
    ASSERT_TRUE(connection.has_value()) << connection.error();
    auto ranked = library_rhyme_ranking::rank(*connection, source);
    ASSERT_TRUE(ranked.has_value()) << ranked.error();
    // Its read transaction is over, so the pair queries see later words.
    EXPECT_NE(sqlite3_get_autocommit(connection->get()), 0);
    std::vector<std::string> got;
    for (const auto& r : *ranked) {
      got.push_back(std::to_string(r.song.id) + ":" + std::to_string(r.unique_rimes) + ":" +
                    std::to_string(r.match_count));
    }
    EXPECT_EQ(got, expected) << "source " << source;

    // The public call has to return the same songs in the same order, with a score that follows
    // from the two counts: 2 keys and 3 pairs would give 2 × 5 + 3 × 2 = 16.
    auto results = lib.db.library().find_songs_with_rhyme_matches(source);
    ASSERT_TRUE(results.has_value()) << results.error();
    ASSERT_EQ(results->size(), ranked->size());
    for (std::size_t i = 0; i < ranked->size(); ++i) {
      EXPECT_EQ((*results)[i].song, (*ranked)[i].song);
      EXPECT_EQ((*results)[i].total_score,
                static_cast<double>((*ranked)[i].unique_rimes * 5 + (*ranked)[i].match_count * 2));
    }
  }
  // The limit of 20 took part.
  EXPECT_GT(full_rankings, 0u);
}

// The index may change how a query runs but not what it returns or in which order. Results for all
// sources are collected first, because the index is gone for good once it is dropped.
TEST(LibraryMatching, LowerCaseWordIndexChangesNoResult) {
  Library lib;
  fill(lib, 7, 12, 20);
  std::vector<std::vector<WordMatchResult>> with_index;
  for (auto id : lib.ids) with_index.push_back(lib.db.library().find_word_matches(id).value());
  ASSERT_EQ(raw_exec(lib.db.path(), "DROP INDEX idx_lyrics_word_lower"), "");
  for (std::size_t i = 0; i < lib.ids.size(); ++i) {
    EXPECT_EQ(lib.db.library().find_word_matches(lib.ids[i]).value(), with_index[i]) << lib.ids[i];
  }
}

TEST(LibraryMatching, PairsCountEveryJoinedOccurrence) {
  LibraryDb db;
  const auto source = db.add("/source");
  const auto other = db.add("/other");
  // "love" is at 1, 3 and 5 here and at 1 and 3 in the other song, which makes 3 × 2 pairs. "the"
  // and "you" are in both songs too, but as stop words they add neither pairs nor points.
  ASSERT_TRUE(db.library().store_lyrics(source, words_at_seconds({"love", "the", "love", "you", "love"})));
  ASSERT_TRUE(db.library().store_lyrics(other, words_at_seconds({"Love", "the", "LOVE", "you"})));
  auto results = db.library().find_word_matches(source);
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  const WordMatchResult& r = results->front();
  EXPECT_EQ(r.song.id, other);
  EXPECT_EQ(r.song.path, "/other");
  EXPECT_EQ(r.total_score, 65.0);  // 6 pairs × 10 + 1 word × 5
  // The pairs run by source time first and then by the partner's time.
  const std::vector<WordPairMatch> pairs = {
      {"love", 1, 1, "exact", std::nullopt}, {"love", 1, 3, "exact", std::nullopt},
      {"love", 3, 1, "exact", std::nullopt}, {"love", 3, 3, "exact", std::nullopt},
      {"love", 5, 1, "exact", std::nullopt}, {"love", 5, 3, "exact", std::nullopt}};
  EXPECT_EQ(r.matches, pairs);
}

TEST(LibraryMatching, WordsAreComparedByTheirAsciiLowerCase) {
  LibraryDb db;
  const auto source = db.add("/source");
  const auto other = db.add("/other");
  ASSERT_TRUE(db.library().store_lyrics(source, words_at_seconds({"heart", "heart"})));
  // Written by another program, with capitals, and without a rhyme key.
  ASSERT_EQ(raw_exec(db.path(), "INSERT INTO lyrics (song_id, word, start_secs, end_secs) VALUES (" +
                                    std::to_string(other) + ", 'HEART', 9.0, 9.5)"),
            "");
  auto results = db.library().find_word_matches(source);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 1u);
  // Two source words against one "HEART" make two pairs. They carry the source's spelling, and the
  // absent rhyme key does not matter to an exact match.
  EXPECT_EQ(results->front().matches.size(), 2u);
  EXPECT_EQ(results->front().matches.front().word, "heart");
}

// Four ways to come up empty without an error: a song with no words, one whose shared words are
// all stop words, one whose word occurs in no other song (its two "zebra" do not pair with each
// other), and an id that does not exist.
TEST(LibraryMatching, NothingToMatch) {
  LibraryDb db;
  const auto silent = db.add("/silent");
  const auto stops = db.add("/stops");
  const auto alone = db.add("/alone");
  ASSERT_TRUE(db.library().store_lyrics(stops, words_at_seconds({"the", "you", "and", "oh"})));
  ASSERT_TRUE(db.library().store_lyrics(alone, words_at_seconds({"zebra", "zebra"})));
  const auto other = db.add("/other");
  ASSERT_TRUE(db.library().store_lyrics(other, words_at_seconds({"the", "you", "and", "oh"})));
  for (auto source : {silent, stops, alone, std::int64_t{999}}) {
    auto results = db.library().find_word_matches(source);
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->empty()) << source;
  }
}

// Only "night" with "light" survives. "night" with "night" is the same word, and "e", "be" and
// "he" share a key that is too short to count.
TEST(LibraryMatching, RhymesPairDifferentWordsWithLongEnoughKeys) {
  LibraryDb db;
  const auto source = db.add("/source");
  const auto other = db.add("/other");
  ASSERT_TRUE(db.library().store_lyrics(source, words_at_seconds({"night", "e", "be"})));
  ASSERT_TRUE(db.library().store_lyrics(other, words_at_seconds({"night", "light", "be", "he"})));
  auto results = db.library().find_songs_with_rhyme_matches(source);
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ(results->front().total_score, 7.0);  // 1 key × 5 + 1 pair × 2
  EXPECT_EQ(results->front().matches, (std::vector<WordPairMatch>{{"night", 1.0, 2.0, "rhyme", std::string("light")}}));
}

TEST(LibraryMatching, RhymePairsStopAtFiftyButAllCount) {
  LibraryDb db;
  const auto source = db.add("/source");
  const auto other = db.add("/other");
  ASSERT_TRUE(db.library().store_lyrics(source, words_at_seconds(std::vector<std::string>(8, "night"))));
  ASSERT_TRUE(db.library().store_lyrics(other, words_at_seconds(std::vector<std::string>(10, "light"))));
  auto results = db.library().find_songs_with_rhyme_matches(source);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ(results->front().matches.size(), 50u);
  EXPECT_EQ(results->front().total_score, 165.0);  // 1 key × 5 + 80 pairs × 2
  // Each source word has 10 partners, so the 50 pairs kept use up the first five source words, and
  // the last one starts at 5.0.
  EXPECT_EQ(results->front().matches.back().source_time, 5.0);
}

TEST(LibraryMatching, RhymeHitsAreOrderedLimitedAndLeaveOutTheWordItself) {
  LibraryDb db;
  std::vector<std::int64_t> ids;
  for (int s = 0; s < 5; ++s) {
    ids.push_back(db.add("/s" + std::to_string(s)));
    std::vector<std::string> words(12, "light");
    // Each song holds "night" at 1.0 and "light" from 2.0 to 12.0, so a search for "night" finds
    // 11 rows per song.
    words[0] = "night";
    ASSERT_TRUE(db.library().store_lyrics(ids.back(), words_at_seconds(words)));
  }
  auto all = db.library().find_rhyme_matches("NIGHT", std::nullopt, 40);
  ASSERT_TRUE(all.has_value()) << all.error();
  ASSERT_EQ(all->size(), 40u);
  for (const auto& hit : *all) {
    EXPECT_EQ(hit.rhyming_word, "light");
    EXPECT_EQ(hit.rime_key, "AY");
  }
  EXPECT_EQ(all->front().song_id, ids[0]);
  EXPECT_EQ(all->front().timestamp_secs, 2.0);
  EXPECT_EQ(all->back().song_id, ids[3]);
  // Three songs give 33 hits and the limit of 40 leaves 7 for the fourth, whose hits start at 2.0,
  // so the seventh is at 8.0.
  EXPECT_EQ(all->back().timestamp_secs, 8.0);  // 3 songs × 11 hits + 7

  auto excluded = db.library().find_rhyme_matches("tonight", ids[0], -1);
  ASSERT_TRUE(excluded.has_value());
  // "tonight" is stored nowhere, so "night" counts as a rhyme too and all 12 words of the four
  // remaining songs are hits.
  EXPECT_EQ(excluded->size(), 4u * 12u);
  EXPECT_EQ(excluded->front().song_id, ids[1]);
  // A text that yields no rhyme key finds nothing, and this is a success with an empty list.
  EXPECT_TRUE(db.library().find_rhyme_matches("123 !!", std::nullopt, 40)->empty());
}

}  // namespace
}  // namespace desktop
