// The word that two songs' stored lyrics share near a moment of the first:
// what the jam's result deck marks on its strand at the crossfade.
//
// Words are compared in a normal form of their own: only the characters that
// are alphabetic or numbers in Unicode (any script) are kept, then lower-cased
// with the full mapping.  A normal form counts when it is at least 3 bytes of
// UTF-8 and not one of 38 common words of songs ("the", "yeah", "gonna" ...).
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/commands/library_records.h"
#include "desktop/library/records.h"

namespace desktop::commands {

// The normal form of a lyric word ("Love!" gives "love", "I'm" gives "im").
std::string shared_word_form(std::string_view word);

// Whether a normal form is one of the 38 common words; exact comparison.
bool is_stop(std::string_view form);

// The counting word of a's that b also sings and whose start lies nearest
// near_secs (the earlier in a's order on a tie), with its start in a and the
// earliest start of the same form in b; nothing when there is none.  Costs
// one pass over each list (b is indexed in a hash map).
std::optional<SharedWord> find_shared_word(std::span<const TimestampedWordData> a,
                                           std::span<const TimestampedWordData> b, double near_secs);

}  // namespace desktop::commands
