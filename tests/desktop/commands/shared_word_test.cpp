// The normal form under which get_shared_word compares words, the stop
// words, and the choice of the shared word.
#include "desktop/commands/shared_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop::commands {
namespace {

bool eligible(const std::string& word) {
  const std::string form = shared_word_form(word);
  return form.size() >= 3 && !is_stop(form);
}

TEST(SharedWordForm, LettersAndNumbersOfAnyScriptLowerCased) {
  const struct {
    std::string word;
    std::string form;
    bool eligible;
  } cases[] = {
      {"Love!", "love", true},  {"I'm", "im", false},  // two bytes
      {"YEAH", "yeah", false},                         // a stop word
      {"don't", "dont", false},                        // a stop word once the apostrophe goes
      {"100", "100", true},     {"99", "99", false},
      {"été", "été", true},                                  // three letters, five bytes
      {"Ⅻ-½", "ⅻ½", true},                                   // a letter number and an other number
      {"ΣΟΦΙΑ", "σοφια", true}, {"İz", "i\xCC\x87z", true},  // the full lower-case mapping: three code points
      {"--", "", false},        {"rock'n'roll", "rocknroll", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shared_word_form(c.word), c.form) << c.word;
    EXPECT_EQ(eligible(c.word), c.eligible) << c.word;
  }
}

TEST(SharedWordForm, ExactlyTheThirtyEightStopWords) {
  const std::vector<std::string> stops = {
      "the",  "and",  "you",  "for",  "are",  "was",  "but",  "not",  "all",  "its",  "out",   "get",  "got",
      "can",  "now",  "ooh",  "ohh",  "who",  "how",  "has",  "your", "that", "this", "with",  "yeah", "like",
      "just", "dont", "aint", "what", "when", "they", "them", "have", "from", "been", "gonna", "wanna"};
  for (const auto& w : stops) EXPECT_TRUE(is_stop(w)) << w;
  for (const std::string w : {"oh", "The", "thee", "yea", "gotta", "love", "i", "me", ""})
    EXPECT_FALSE(is_stop(w)) << w;
}

TEST(SharedWordChoice, NearestInTheFirstSongEarliestInTheSecond) {
  const std::vector<TimestampedWordData> a = {
      {"love!", 10.0, 10.4, 1}, {"yeah", 44.0, 44.2, 1}, {"love", 50.0, 50.5, 1}};
  const std::vector<TimestampedWordData> b = {{"love", 5.0, 5.5, 1}, {"yeah", 6.0, 6.2, 1}, {"Love", 70.0, 70.5, 1}};
  const auto shared = find_shared_word(a, b, 45.0);
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared->word, "love");
  EXPECT_EQ(shared->time_a, 50.0);
  EXPECT_EQ(shared->time_b, 5.0);

  // Equally near before and after: the earlier in the first song's order.
  const std::vector<TimestampedWordData> tie = {{"fire", 40.0, 40.3, 1}, {"night", 50.0, 50.3, 1}};
  const std::vector<TimestampedWordData> both = {{"night", 1.0, 1.3, 1}, {"fire", 2.0, 2.3, 1}};
  EXPECT_EQ(find_shared_word(tie, both, 45.0)->word, "fire");
  // A song with itself: each word matches its own earliest occurrence.
  const auto self = find_shared_word(a, a, 45.0);
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->time_a, 50.0);
  EXPECT_EQ(self->time_b, 10.0);
  // Only stop words and short forms in common, or nothing at all.
  const std::vector<TimestampedWordData> stops = {{"yeah", 1.0, 1.2, 1}, {"I'm", 2.0, 2.2, 1}};
  EXPECT_EQ(find_shared_word(stops, stops, 1.0), std::nullopt);
  EXPECT_EQ(find_shared_word(a, {}, 1.0), std::nullopt);
  EXPECT_EQ(find_shared_word({}, b, 1.0), std::nullopt);
}

}  // namespace
}  // namespace desktop::commands
