// The song library as a phrase source for session_insert_phrase: a snapshot
// of every library song's stored lyric words, taken under the library lock
// once per command, in which a sung phrase is found by its words.
//
// Words are compared in a normal form: only the characters with the
// Unicode Alphabetic property or in a number category (Nd, Nl, No) and the
// ASCII apostrophe are kept, each replaced by its full lower-case mapping
// (platform/unicode), so "Don't!" is "don't", "ROCK-N-ROLL" is "rocknroll"
// and "don’t" with U+2019 is "dont".  A phrase is split at every run of
// Unicode White_Space, each piece normalised, and the empty ones dropped.
//
// Thread rules: from_state takes the library lock; a snapshot reads no
// database and holds no lock, and may be read from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/library/records.h"
#include "session/phrase_library.h"

namespace desktop::commands {

class SqlitePhraseLibrary : public session::PhraseLibrary {
 public:
  using SongWords = std::pair<std::int64_t, std::vector<TimestampedWordData>>;

  SqlitePhraseLibrary(std::optional<std::int64_t> prefer_song, std::vector<SongWords> song_words)
      : prefer_song_(prefer_song), song_words_(std::move(song_words)) {}

  // The snapshot of the library in state: every song with at least one
  // stored word, newest first (list_songs), each with its words by start
  // time (get_lyrics); a song whose words cannot be read is left out.  The
  // library lock is held from the listing to the last song's words.
  // Errors: "Library not initialized"; the listing's error text unchanged.
  static std::expected<SqlitePhraseLibrary, std::string> from_state(AppState& state,
                                                                    std::optional<std::int64_t> prefer_song);

  // The first song, in search order, that sings the phrase's tokens as
  // consecutive stored words (their normal forms equal byte for byte), at
  // the earliest position.  The search order is the snapshot's, with the
  // preferred song (the call's, else the snapshot's) moved to the front.
  // The match holds the stored words as stored, their times relative to
  // the first matched word (never below 0), and the cut from the first
  // word's start to the last word's end.  Errors, as LibraryLookup:
  // "empty phrase" (no tokens), "no library hit for \"{phrase}\"" (the
  // phrase as passed, unescaped).
  std::expected<session::PhraseMatch, session::SessionError> find_phrase(
      std::string_view phrase, std::optional<std::int64_t> prefer_song) const override;

  // Exactly find_phrase: a word is a phrase of one token.
  std::expected<session::PhraseMatch, session::SessionError> find_word(
      std::string_view word, std::optional<std::int64_t> prefer_song) const override;

  std::optional<std::int64_t> prefer_song() const { return prefer_song_; }
  const std::vector<SongWords>& song_words() const { return song_words_; }

 private:
  std::optional<std::int64_t> prefer_song_;
  std::vector<SongWords> song_words_;
};

// The normal form of one word, as above.
std::string normalize_phrase_word(std::string_view word);

// The phrase's tokens: its White_Space-separated pieces, normalised, the
// empty ones dropped.
std::vector<std::string> phrase_tokens(std::string_view phrase);

}  // namespace desktop::commands
