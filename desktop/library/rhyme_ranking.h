// The song ranking of find_songs_with_rhyme_matches.  A rhyme pair joins a
// source word whose rhyme key has two characters or more to a word of
// another song with the same key and a different lower(word); common keys
// make millions of such pairs in a large library, so they are counted, not
// formed: the candidate words are read once from the rhyme index and
// tallied per song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "desktop/library/records.h"
#include "desktop/library/sqlite.h"

namespace desktop::library_rhyme_ranking {

// The ranking's weights; total_score is computed with them too.
inline constexpr std::int64_t kKeyWeight = 5;
inline constexpr std::int64_t kPairWeight = 2;
inline constexpr std::size_t kMaxSongs = 20;

struct RankedSong {
  LibrarySong song;
  std::int64_t unique_rimes = 0;  // rhyme keys with at least one pair
  std::int64_t match_count = 0;   // all pairs
};

// The first kMaxSongs songs that have rhyme pairs with the source song and
// a songs row, best first by unique_rimes × kKeyWeight + match_count ×
// kPairWeight, then by song id.  A songs row that does not map to a
// LibrarySong takes its place in the count but is left out of the list.
// Everything is read in one read transaction, so the counts and the songs
// agree as they would in one statement.  Caller's thread; error: the
// engine's message.
std::expected<std::vector<RankedSong>, std::string> rank(sqlite::Connection& db, std::int64_t source_id);

}  // namespace desktop::library_rhyme_ranking
