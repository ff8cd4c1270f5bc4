/*
 * Finds a sung phrase by sliding its tokens over each song's stored words. from_state copies the
 * words out under the library lock, and find_phrase then works on that copy alone. Phrase and
 * stored words both pass through normalize_phrase_word, which is what makes them comparable; a
 * change there affects both sides at once.
 */
#include "desktop/commands/phrase_library.h"

#include <algorithm>

#include "platform/unicode.h"

namespace desktop::commands {
namespace {

namespace unicode = platform::unicode;

session::SessionError lookup_failed(std::string text) {
  return {session::SessionErrorKind::LibraryLookup, std::move(text)};
}

// Whether the song's words from position `at` on normalise to tokens.
bool sings_at(const std::vector<TimestampedWordData>& words, std::size_t at, const std::vector<std::string>& tokens) {
  // The caller keeps at + tokens.size() within words. A stored word that normalises to nothing
  // equals no token, so a lone "-" between two stored words breaks the run.
  for (std::size_t j = 0; j < tokens.size(); ++j) {
    if (normalize_phrase_word(words[at + j].word) != tokens[j]) return false;
  }
  return true;
}

// Needs count of at least 1, which find_phrase ensures by refusing an empty token list. Words at
// 12.0-12.5 and 12.5-13.0 become 0.0-0.5 and 0.5-1.0, while the match's own bounds stay 12.0 and
// 13.0 in song time.
session::PhraseMatch match_at(std::int64_t song_id, const std::vector<TimestampedWordData>& words, std::size_t at,
                              std::size_t count) {
  session::PhraseMatch match;
  match.song_id = song_id;
  const double origin = words[at].start_secs;
  match.start_secs = origin;
  match.end_secs = words[at + count - 1].end_secs;
  match.words.reserve(count);
  for (std::size_t j = at; j < at + count; ++j) {
    match.words.push_back(
        {words[j].word, std::max(words[j].start_secs - origin, 0.0), std::max(words[j].end_secs - origin, 0.0)});
  }
  return match;
}

}  // namespace

std::string normalize_phrase_word(std::string_view word) {
  std::u32string kept;
  // The test sees the original character, so all that its lower-case mapping yields is kept.
  for (const char32_t c : unicode::decode_utf8(word)) {
    if (c == U'\'' || unicode::is_alphabetic(c) || unicode::is_number(c)) kept += unicode::to_lower(c);
  }
  return unicode::encode_utf8(kept);
}

std::vector<std::string> phrase_tokens(std::string_view phrase) {
  std::vector<std::string> tokens;
  std::u32string piece;
  // Skipping an empty piece makes a run of white space act as one separator; "rock - roll" gives
  // "rock" and "roll", as "-" normalises to nothing.
  const auto close_piece = [&] {
    if (piece.empty()) return;
    std::string token = normalize_phrase_word(unicode::encode_utf8(piece));
    if (!token.empty()) tokens.push_back(std::move(token));
    piece.clear();
  };
  for (const char32_t c : unicode::decode_utf8(phrase)) {
    if (unicode::is_white_space(c)) {
      close_piece();
    } else {
      piece.push_back(c);
    }
  }
  // The last piece has no white space after it to close it.
  close_piece();
  return tokens;
}

std::expected<SqlitePhraseLibrary, std::string> SqlitePhraseLibrary::from_state(
    AppState& state, std::optional<std::int64_t> prefer_song) {
  const auto library = state.library.lock_safe();
  if (!library->has_value()) return std::unexpected(std::string("Library not initialized"));
  auto songs = (*library)->list_songs();
  if (!songs) return std::unexpected(std::move(songs.error()));
  std::vector<SongWords> song_words;
  for (const LibrarySong& song : *songs) {
    auto words = (*library)->get_lyrics(song.id);
    if (!words || words->empty()) continue;
    song_words.emplace_back(song.id, std::move(*words));
  }
  return SqlitePhraseLibrary(prefer_song, std::move(song_words));
}

std::expected<session::PhraseMatch, session::SessionError> SqlitePhraseLibrary::find_phrase(
    std::string_view phrase, std::optional<std::int64_t> prefer_song) const {
  const std::vector<std::string> tokens = phrase_tokens(phrase);
  if (tokens.empty()) return std::unexpected(lookup_failed("empty phrase"));

  // The search order: the snapshot's, the preferred song first.
  std::vector<const SongWords*> order;
  order.reserve(song_words_.size());
  for (const SongWords& song : song_words_) order.push_back(&song);
  // A stable partition keeps the other songs in order: 5, 9, 2 with 2 preferred becomes 2, 5, 9.
  // An id absent from the snapshot changes nothing.
  if (const auto preferred = prefer_song ? prefer_song : prefer_song_) {
    std::ranges::stable_partition(order, [&](const SongWords* song) { return song->first == *preferred; });
  }

  for (const SongWords* song : order) {
    const auto& words = song->second;
    if (words.size() < tokens.size()) continue;
    // Five words and two tokens try starts 0 to 3.
    for (std::size_t at = 0; at + tokens.size() <= words.size(); ++at) {
      if (sings_at(words, at, tokens)) return match_at(song->first, words, at, tokens.size());
    }
  }
  return std::unexpected(lookup_failed("no library hit for \"" + platform::unicode::excerpt(phrase) + "\""));
}

std::expected<session::PhraseMatch, session::SessionError> SqlitePhraseLibrary::find_word(
    std::string_view word, std::optional<std::int64_t> prefer_song) const {
  // Text with inner white space gives several tokens and is searched as a run.
  return find_phrase(word, prefer_song);
}

}  // namespace desktop::commands
