/*
 * Turns a word into a short key that compares equal for words with like endings. The word is
 * cleaned to lower-case letters, cut at its first vowel, and the remaining tail is tried against
 * the table; a tail that no row ends supplies its own last characters instead. Each step works on
 * the result of the one before, so their order matters.
 */
#include "engine/lyrics/rhyme.h"

#include <array>
#include <cstddef>

#include "platform/unicode.h"

namespace engine::rhyme {

namespace {

// Both views point at string literals, so a row owns nothing and stays valid throughout the
// program.
struct Ending {
  std::string_view ending;
  std::string_view key;
};

// Rows in walk order; the first matching row wins.  A few rows sit behind a
// shorter row that also ends them ("eight" behind "ight", "oo" behind "o",
// "ity" ... "ancy" behind "y") and so never decide a key; they stay so the
// table reads as the one list of endings that the stored keys of every
// library were computed from.
constexpr std::array<Ending, 140> kEndings{{
    {"ight", "AY"},   {"igh", "AY"},    {"ize", "AY"},    {"ise", "AY"},   {"eye", "AY"},    {"ied", "AY"},
    {"ies", "AY"},    {"ie", "AY"},     {"ye", "AY"},     {"uy", "AY"},    {"ai", "AY"},     {"eight", "EY"},
    {"eigh", "EY"},   {"ation", "EY"},  {"ations", "EY"}, {"ain", "EY"},   {"ake", "EY"},    {"ame", "EY"},
    {"aze", "EY"},    {"ane", "EY"},    {"ace", "EY"},    {"ase", "EY"},   {"ate", "EY"},    {"ay", "EY"},
    {"ey", "EY"},     {"y", "AY"},      {"i", "AY"},      {"eem", "IY"},   {"een", "IY"},    {"eed", "IY"},
    {"eel", "IY"},    {"eam", "IY"},    {"ean", "IY"},    {"eal", "IY"},   {"eat", "IY"},    {"eek", "IY"},
    {"eep", "IY"},    {"eet", "IY"},    {"ee", "IY"},     {"ea", "IY"},    {"ome", "OW"},    {"one", "OW"},
    {"oke", "OW"},    {"ole", "OW"},    {"oan", "OW"},    {"oat", "OW"},   {"oe", "OW"},     {"ope", "OW"},
    {"oa", "OW"},     {"oe", "OW"},     {"ow", "OW"},     {"o", "OW"},     {"oom", "UW"},    {"oon", "UW"},
    {"ood", "UW"},    {"ool", "UW"},    {"oot", "UW"},    {"oose", "UW"},  {"oo", "UW"},     {"ue", "UW"},
    {"ew", "UW"},     {"ound", "AW"},   {"out", "AW"},    {"outh", "AW"},  {"own", "AW"},    {"ou", "AW"},
    {"uck", "UH"},    {"uff", "UH"},    {"ust", "UH"},    {"ung", "UH"},   {"unk", "UH"},    {"ump", "UH"},
    {"un", "UH"},     {"u", "UH"},      {"ud", "UH"},     {"ug", "UH"},    {"um", "UH"},     {"up", "UH"},
    {"ut", "UH"},     {"ack", "AE"},    {"ash", "AE"},    {"ass", "AE"},   {"ast", "AE"},    {"ad", "AE"},
    {"ag", "AE"},     {"am", "AE"},     {"an", "AE"},     {"ap", "AE"},    {"at", "AE"},     {"ell", "EH"},
    {"est", "EH"},    {"eck", "EH"},    {"ept", "EH"},    {"en", "EH"},    {"ed", "EH"},     {"et", "EH"},
    {"all", "AO"},    {"ore", "AO"},    {"orn", "AO"},    {"ort", "AO"},   {"aw", "AO"},     {"or", "AO"},
    {"ing", "IH"},    {"ick", "IH"},    {"iff", "IH"},    {"ill", "IH"},   {"ift", "IH"},    {"ist", "IH"},
    {"ith", "IH"},    {"in", "IH"},     {"it", "IH"},     {"im", "IH"},    {"ip", "IH"},     {"ark", "AR"},
    {"ard", "AR"},    {"art", "AR"},    {"arm", "AR"},    {"ar", "AR"},    {"ert", "ER"},    {"urn", "ER"},
    {"irst", "ER"},   {"urd", "ER"},    {"ure", "ER"},    {"er", "ER"},    {"ir", "ER"},     {"ur", "ER"},
    {"tion", "SHUN"}, {"sion", "SHUN"}, {"ious", "IUS"},  {"eous", "IUS"}, {"ous", "IUS"},   {"ity", "ITY"},
    {"ity", "ITY"},   {"ery", "ERY"},   {"ary", "ERY"},   {"ory", "ERY"},  {"ency", "ENCY"}, {"ancy", "ENCY"},
    {"ness", "NES"},  {"less", "LES"},
}};

// Characters of the tail kept by the fallback key.
constexpr std::size_t kFallbackLength = 4;

// Expects lower-case input. Counting y as a vowel gives "my" the tail "y" rather than the whole
// word.
bool is_vowel(char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y'; }

}  // namespace

std::string rime_key(std::string_view word) {
  std::u32string cleaned;
  for (char32_t c : platform::unicode::decode_utf8(word)) {
    for (char32_t lower : platform::unicode::to_lower(c)) {
      // Tested after lower-casing, since one character can become several: "İ" gives "i" and a
      // combining dot, which is dropped.
      if (platform::unicode::is_alphabetic(lower)) cleaned.push_back(lower);
    }
  }
  if (cleaned.empty()) return {};

  std::size_t first_vowel = 0;
  while (first_vowel < cleaned.size() && !is_vowel(cleaned[first_vowel])) ++first_vowel;
  // The search ran off the end, as for "hmm", so the whole word becomes the tail.
  if (first_vowel == cleaned.size()) first_vowel = 0;
  const std::u32string_view tail = std::u32string_view(cleaned).substr(first_vowel);

  // The rows are ASCII, so matching UTF-8 bytes cannot start inside a multi-byte character.
  const std::string tail_utf8 = platform::unicode::encode_utf8(tail);
  // A row cannot reach back past the first vowel: "endless" matches "less" and gives "LES", but
  // "less" has only the tail "ess", matches no row and gives "ess".
  for (const Ending& row : kEndings) {
    if (tail_utf8.ends_with(row.ending)) return std::string(row.key);
  }
  // Capping at the tail's size keeps the subtraction below from wrapping. For "strength" the tail
  // "ength" has 5 characters, so 4 are kept from index 1.
  const std::size_t keep = tail.size() < kFallbackLength ? tail.size() : kFallbackLength;
  return platform::unicode::encode_utf8(tail.substr(tail.size() - keep));
}

}  // namespace engine::rhyme
