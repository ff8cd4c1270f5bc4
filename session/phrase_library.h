// Where insert_phrase finds a sung phrase: an interface over some store of
// timed lyrics (the song library's is in the command layer), answering the
// library song that sings the phrase and the cut that holds it.
//
// Thread rules: a phrase source is only read; implementations say whether
// they may be shared between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "session/error.h"
#include "session/model.h"

namespace session {

// A phrase found in one library song.
struct PhraseMatch {
  std::vector<Word> words;  // the matched words in sung order, times from start_secs
  std::int64_t song_id = 0;
  double start_secs = 0.0;  // the cut in that song, seconds
  double end_secs = 0.0;
};

class PhraseLibrary {
 public:
  virtual ~PhraseLibrary() = default;

  // The first place where the phrase is sung, searching prefer_song first
  // when it is given.  Errors are the source's own (a LibraryLookup for
  // the song library).
  virtual std::expected<PhraseMatch, SessionError> find_phrase(std::string_view phrase,
                                                               std::optional<std::int64_t> prefer_song) const = 0;

  // The same for one word.
  virtual std::expected<PhraseMatch, SessionError> find_word(std::string_view word,
                                                             std::optional<std::int64_t> prefer_song) const = 0;
};

}  // namespace session
