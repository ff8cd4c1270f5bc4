/*
 * Feeds short token sequences through add_token and checks the list of words that grows from them.
 * Each row of one table pairs the tokens with the words they must leave, and a single loop runs
 * them all. A token can open a new word, extend the last one or be dropped, so the outcome depends
 * on the order of the tokens and on what the list already holds.
 */
#include "engine/lyrics/word_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::vocals {
namespace {

struct Expected {
  // The first string is the normal form, lower-cased and without a trailing comma or exclamation
  // mark but with its apostrophes; the second keeps case and punctuation. So " hello" then ","
  // gives "hello" and "hello,".
  std::string word, text;
  // Each joined token halves the sum of the value so far and its own: 0.9 and 0.5 give 0.7, then
  // 0.7 and 0.2 give 0.45, where a plain mean would give about 0.53.
  double start, end, probability;
};

struct Case {
  const char* name;
  std::vector<Token> tokens;
  // Left empty when no token may start a word.
  std::vector<Expected> words;
};

// Starts from an empty list on each call, so no case sees another's words.
std::vector<TimestampedWord> build(const std::vector<Token>& tokens) {
  std::vector<TimestampedWord> words;
  for (const Token& t : tokens) add_token(words, t);
  return words;
}

TEST(WordBuilder, TokenSequencesIntoWords) {
  // A dropped token must leave the last word untouched. In the 0.12 case, counting "ly" would move
  // the end of "love" from 0.1 to 0.2 and its probability from 0.9 to 0.505.
  const Case cases[] = {
      {"a blank starts a word; times are hundredths",
       {{" Hello", 0.9, 123, 150}},
       {{"hello", "Hello", 1.23, 1.5, 0.9}}},
      {"punctuation continues the word, its normal form stays",
       {{" hello", 0.9, 0, 50}, {",", 0.7, 50, 60}},
       {{"hello", "hello,", 0.0, 0.6, 0.8}}},
      {"a continuation joins across the apostrophe",
       {{" don", 0.8, 10, 30}, {"'t", 0.6, 30, 40}},
       {{"don't", "don't", 0.1, 0.4, 0.7}}},
      {"the probability is a running pairwise mean, not the plain mean",
       {{" hel", 0.9, 0, 10}, {"lo", 0.5, 10, 20}, {"!", 0.2, 20, 30}},
       {{"hello", "hello!", 0.0, 0.3, 0.45}}},
      {"a continuation never pulls the end back",
       {{" so", 0.9, 100, 200}, {"ul", 0.9, 150, 180}},
       {{"soul", "soul", 1.0, 2.0, 0.9}}},
      {"sound tags and special tokens are dropped",
       {{" [Music]", 0.9, 0, 100},
        {"[_BEG_]", 1.0, 0, 0},
        {"<|endoftext|>", 1.0, 0, 0},
        {" <unk>", 0.9, 0, 0},
        {" yeah", 0.9, 100, 120}},
       {{"yeah", "yeah", 1.0, 1.2, 0.9}}},
      {"a bracket token does not continue the word before it",
       {{" oh", 0.9, 0, 10}, {"[", 0.9, 10, 20}},
       {{"oh", "oh", 0.0, 0.1, 0.9}}},
      {"below 0.12 a token is dropped, starting or continuing",
       {{" love", 0.9, 0, 10}, {"ly", 0.11, 10, 20}, {" you", 0.1199, 20, 30}, {" me", 0.12, 30, 40}},
       {{"love", "love", 0.0, 0.1, 0.9}, {"me", "me", 0.3, 0.4, 0.12}}},
      {"a continuation with no word before it is dropped",
       {{"lo", 0.9, 0, 10}, {" hi", 0.9, 10, 20}},
       {{"hi", "hi", 0.1, 0.2, 0.9}}},
      {"punctuation alone starts no word", {{" ,", 0.9, 0, 10}, {"s", 0.9, 20, 30}, {" ...", 0.9, 30, 40}}, {}},
      {"a lone apostrophe starts a word, so the letters after it do not join the word before",
       {{" rock", 0.9, 0, 10},
        {" '", 0.9, 10, 20},
        {"n", 0.9, 20, 30},
        {"'", 0.9, 30, 40},
        {" roll", 0.9, 40, 50},
        {" '", 0.9, 50, 60},
        {"cause", 0.9, 60, 70}},
       {{"rock", "rock", 0.0, 0.1, 0.9},
        {"'n'", "'n'", 0.1, 0.4, 0.9},
        {"roll", "roll", 0.4, 0.5, 0.9},
        {"'cause", "'cause", 0.5, 0.7, 0.9}}},
      {"an apostrophe standing alone stays a word of its own",
       {{" rock", 0.9, 0, 10}, {" '", 0.9, 10, 20}, {" roll", 0.9, 20, 30}},
       {{"rock", "rock", 0.0, 0.1, 0.9}, {"'", "'", 0.1, 0.2, 0.9}, {"roll", "roll", 0.2, 0.3, 0.9}}},
      {"text that is not valid UTF-8 (half a character) is dropped",
       {{" caf", 0.9, 0, 10}, {"\xC3", 0.9, 10, 15}, {"\xA9", 0.9, 15, 20}},
       {{"caf", "caf", 0.0, 0.1, 0.9}}},
      {"whole characters outside ASCII are kept and lower-cased",
       {{" Caf", 0.9, 0, 10}, {"\xC3\xA9", 0.9, 10, 20}},
       {{"caf\xC3\xA9", "Caf\xC3\xA9", 0.0, 0.2, 0.9}}},
      {"any Unicode white space starts a word; an empty text continues nothing",
       {{" one", 0.9, 0, 10}, {"\xC2\xA0two", 0.9, 10, 20}, {"\xE3\x80\x80three", 0.9, 20, 30}, {"", 0.9, 30, 40}},
       {{"one", "one", 0.0, 0.1, 0.9}, {"two", "two", 0.1, 0.2, 0.9}, {"three", "three", 0.2, 0.3, 0.9}}},
      {"white space around the text is trimmed before joining",
       {{" \tgo ", 0.9, 0, 10}, {"ne\n", 0.9, 10, 20}},
       {{"gone", "gone", 0.0, 0.2, 0.9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TimestampedWord> words = build(c.tokens);
    // The sizes must agree before the loop indexes both lists by i. A mismatch leaves the whole
    // test, so later cases do not run.
    ASSERT_EQ(words.size(), c.words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].word, c.words[i].word);
      EXPECT_EQ(words[i].text, c.words[i].text);
      EXPECT_DOUBLE_EQ(words[i].start, c.words[i].start);
      EXPECT_DOUBLE_EQ(words[i].end, c.words[i].end);
      // The repeated halving can round differently from the literal, hence a small tolerance.
      EXPECT_NEAR(words[i].probability, c.words[i].probability, 1e-12);
    }
  }
}

}  // namespace
}  // namespace engine::vocals
