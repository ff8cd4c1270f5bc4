// Rhyme keys: a word is lower-cased, cut down to its alphabetic characters
// and to the tail from its first vowel, and the tail's ending is looked up in
// a fixed table of 140 English endings grouped under upper-case sound keys
// ("AY", "EY", "IY" ...).  Words with equal keys count as rhyming.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <string>
#include <string_view>

namespace engine::rhyme {

// The rhyme key of one UTF-8 word.  Never fails.
//  - The word is lower-cased with the full Unicode mapping
//    (platform::unicode::to_lower) and only characters with the Unicode
//    Alphabetic property are kept; digits, apostrophes, hyphens and the rest
//    are dropped.  Nothing left gives "".
//  - The tail runs from the first of the ASCII vowels a e i o u y (accented
//    letters are not vowels) to the end; without one it is the whole word.
//  - The first table row, in row order, whose ending ends the tail gives its
//    upper-case key; with no such row the key is the tail's last four
//    characters (code points), or the whole tail when shorter, in lower case.
// Examples: "Night" -> "AY", "nation" -> "EY", "motion" -> "SHUN",
// "Don't" -> "ont", "strength" -> "ngth", "Café" -> "afé", "123" -> "".
std::string rime_key(std::string_view word);

}  // namespace engine::rhyme
