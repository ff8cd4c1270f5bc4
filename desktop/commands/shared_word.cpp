/*
 * Finds a word common to two timed word lists by comparing normal forms. The second list is
 * indexed by form first; the first list is then scanned against that index, and the match starting
 * closest to the given moment wins. Both lists pass the same filter, so short and common words
 * never match.
 */
#include "desktop/commands/shared_word.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "platform/unicode.h"

namespace desktop::commands {
namespace {

// Counted in UTF-8 bytes, not characters: "no" is too short, but one three-byte character is
// enough.
constexpr std::size_t kMinFormBytes = 3;

// Entries must be normal forms themselves: "don't" is caught as "dont", and an entry with an
// apostrophe would never match.
constexpr std::array<std::string_view, 38> kStopWords = {
    "the",  "and",  "you",  "for",  "are",  "was",  "but",  "not",  "all",  "its",  "out",   "get",  "got",
    "can",  "now",  "ooh",  "ohh",  "who",  "how",  "has",  "your", "that", "this", "with",  "yeah", "like",
    "just", "dont", "aint", "what", "when", "they", "them", "have", "from", "been", "gonna", "wanna"};

bool counts(const std::string& form) { return form.size() >= kMinFormBytes && !is_stop(form); }

}  // namespace

std::string shared_word_form(std::string_view word) {
  std::u32string kept;
  for (const char32_t c : platform::unicode::decode_utf8(word)) {
    if (platform::unicode::is_alphabetic(c) || platform::unicode::is_number(c)) kept.push_back(c);
  }
  return platform::unicode::to_lower(platform::unicode::encode_utf8(kept));
}

bool is_stop(std::string_view form) { return std::ranges::find(kStopWords, form) != kStopWords.end(); }

std::optional<SharedWord> find_shared_word(std::span<const TimestampedWordData> a,
                                           std::span<const TimestampedWordData> b, double near_secs) {
  std::unordered_map<std::string, double> earliest_in_b;
  for (const auto& w : b) {
    std::string form = shared_word_form(w.word);
    // try_emplace keeps the entry already there, so a repeated form retains its first start in
    // list order; b must be in time order for that to be the earliest.
    if (counts(form)) earliest_in_b.try_emplace(std::move(form), w.start_secs);
  }
  std::optional<SharedWord> best;
  double best_distance = 0.0;
  for (const auto& w : a) {
    std::string form = shared_word_form(w.word);
    if (!counts(form)) continue;
    const auto in_b = earliest_in_b.find(form);
    if (in_b == earliest_in_b.end()) continue;
    const double distance = std::abs(w.start_secs - near_secs);
    // Strictly less, so a tie keeps the earlier find: near 30, starts at 28 and then 32 leave 28.
    if (!best || distance < best_distance) {
      best = SharedWord{std::move(form), w.start_secs, in_b->second};
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace desktop::commands
