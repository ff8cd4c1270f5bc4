// The song library: the per-user SQLite database of analysed songs (table
// songs) and their timed lyric words (table lyrics), with the word and rhyme
// queries over them.
//
// A SongLibrary holds only the database path.  Every operation opens its own
// connection (read-write, created when missing, URI names allowed, extended
// result codes, 5000 ms busy timeout, foreign keys on), runs its statements
// and closes it, so a SongLibrary is cheap to copy and any number of them,
// on any threads, may use one file at once.  The database runs in WAL mode,
// so readers never hold up a writer, with synchronous=NORMAL on every
// connection: commits do not wait for the disk, a crash never damages the
// file, and a power cut can lose only the last commits (a file that cannot
// run WAL keeps full syncs).  Values are always bound, never spliced into
// SQL.
//
// Every error is a fixed prefix naming the failed step followed by the
// engine's message.  Opening the connection fails with "DB error: ".  Rows
// whose values do not fit their record (a NULL, a text that is not UTF-8, a
// channel count beyond u32) are skipped; a failure while stepping through
// rows is an error under the query's prefix.  Wherever rows tie on the sort
// keys, the row id decides, so results are deterministic.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/library/records.h"

namespace engine {
struct SongAnalysis;
}

namespace desktop {

// The values of one new songs row; the analysis overload of add_song fills it.
struct NewSong {
  std::string path;
  std::string title;
  double bpm = 0.0;
  double bpm_confidence = 0.0;
  std::string key_name;
  std::string camelot;
  double key_confidence = 0.0;
  double duration_secs = 0.0;
  double lufs = 0.0;
  std::string energy;
  std::string source;
  std::uint32_t channels = 2;
};

// The energy label of a mono mix: the root mean square of the samples (each
// widened to f64, squares summed in order, divided by the count, or by 1 for
// no samples) below 0.08 is "low", below 0.18 "medium", else "high".
std::string_view energy_label(std::span<const float> mono);

class SongLibrary {
 public:
  // Opens (creating when missing) the database at db_path and brings it up
  // to date: WAL mode, the schema (tables songs and lyrics and their
  // indexes), the column and index upgrades of older files, and the rhyme
  // keys of words stored without one.  Once per file (then marked in its
  // user_version), every stored rhyme key that is not rime_key of its word
  // (earlier writers stored the word itself) is recomputed.  Running it on
  // an up-to-date database changes nothing.  Errors: "DB error: " (open), "DB init error: " (the
  // schema or an upgrade; an upgrade adding a column that exists is no
  // failure).
  static std::expected<SongLibrary, std::string> open(std::string db_path);

  const std::string& db_path() const { return db_path_; }

  // Inserts the analysed song under path, title and source (a source tag),
  // replacing any row with the same path (the replacement gets a new id and
  // date, an empty artwork address, and loses its stored lyrics).  Stored:
  // tempo and its confidence, the key's text and Camelot code and its
  // confidence, the audio's duration (mono frames ÷ rate; 0 without audio)
  // and channel count, the loudness, and energy_label of the mono mix.
  // Returns the new row id.  Error: "Insert error: " (also for a NaN value,
  // which the engine stores as NULL).
  std::expected<std::int64_t, std::string> add_song(const engine::SongAnalysis& analysis, std::string_view path,
                                                    std::string_view title, std::string_view source) const;

  // As above, with the row's values given one by one.
  std::expected<std::int64_t, std::string> add_song(const NewSong& song) const;

  // Inserts or replaces the placeholder row of an unanalysed sample: bpm,
  // confidences and lufs 0.0, key "sample", camelot "?", energy "medium",
  // source "sample".  Returns the new row id.  Error: "Insert error: ".
  std::expected<std::int64_t, std::string> ghost_add_sample(std::string_view path, std::string_view title,
                                                            double duration_secs, std::uint32_t channels) const;

  // Every song, newest first (date_added descending, then id descending).
  // Error: "Query error: ".
  std::expected<std::vector<LibrarySong>, std::string> list_songs() const;

  // The songs of list_songs, in its order, each handed to on_song as it is
  // read, in one record that is reused from row to row (valid during the
  // call), so that a long list is never held whole.  on_song must not use
  // this library.  Error: "Query error: " (when it comes after some rows,
  // on_song has seen them).
  std::expected<void, std::string> each_song(const std::function<void(const LibrarySong&)>& on_song) const;

  // The file path of every song, in no particular order, as stored: any
  // non-empty text, with no check that it is UTF-8 or that the row's other
  // values fit a LibrarySong, so that a song list_songs skips is still
  // named here.  Error: "Query error: ".
  std::expected<std::vector<std::string>, std::string> list_song_paths() const;

  // The song's words by start time (then row id); empty for no words or no
  // such song.  Error: "Query error: ".
  std::expected<std::vector<TimestampedWordData>, std::string> get_lyrics(std::int64_t song_id) const;

  // Deletes the song and, by the cascade, its words; an unknown id is no
  // error.  Error: "DB error: ", "Delete error: ".
  std::expected<void, std::string> delete_song(std::int64_t song_id) const;

  // Deletes the songs, each with its words (by the cascade), in one
  // transaction on one connection, and tells for each id, in order, whether
  // its song is gone (an unknown id is).  A song whose delete fails stays
  // whole and the next ones are still deleted; when the engine abandons the
  // transaction after a failure (a full disk, an I/O error), the songs
  // deleted in it stay too and the rest go in a new one.  Other writers wait
  // for the whole transaction (up to their busy timeout).  No ids: nothing
  // is opened.  Errors, with nothing deleted: "DB error: ", "Delete error: "
  // (preparing the delete, beginning the transaction, or committing it).
  std::expected<std::vector<bool>, std::string> delete_songs(std::span<const std::int64_t> song_ids) const;

  // Replaces the song's words in one transaction: each word is stored
  // lower-cased (full Unicode mapping) with its rhyme key; a word whose
  // (start, lower-cased text) is already among the new ones is skipped.  On
  // failure the previous words stay as they were.  An empty list only
  // deletes.  Errors: "Delete lyrics error: ", "Prepare error: ",
  // "Insert lyrics error: " (also for a song id that does not exist, with
  // the engine's foreign-key message, when words are given, and for a word
  // whose start, end or confidence is not finite, naming the word: then
  // nothing is written).
  std::expected<void, std::string> store_lyrics(std::int64_t song_id, std::span<const TimestampedWordData> words) const;

  // Sets the song's artwork address; an unknown id is no error.
  // Error: "Update artwork error: ".
  std::expected<void, std::string> update_artwork(std::int64_t song_id, std::string_view url) const;

  // Deletes every word and song in one transaction and returns how many
  // songs there were; on failure nothing is deleted.  Ids are never reused
  // afterwards.  Errors: "count: " (also for starting the transaction),
  // "delete lyrics: ", "delete songs: " (also for the commit).
  std::expected<std::int64_t, std::string> clear_all() const;

  // Up to 20 other songs that sing the source song's words (compared by
  // ASCII lower case, 33 common words left out), best first by
  // pairs × 10 + distinct words × 5 (then song id), each with all its
  // "exact" pairs by source time.  Error: "Query error: ".
  std::expected<std::vector<WordMatchResult>, std::string> find_word_matches(std::int64_t source_id) const;

  // Up to 20 other songs holding words that rhyme with the source song's
  // (equal rhyme keys of two characters or more, different words), best
  // first by distinct keys × 5 + pairs × 2 (then song id), each with its
  // first 50 "rhyme" pairs by source time.  Error: "Query error: ".
  std::expected<std::vector<WordMatchResult>, std::string> find_songs_with_rhyme_matches(std::int64_t source_id) const;

  // Stored words whose rhyme key equals the key of word (lower-cased with
  // the full mapping), other than word itself and outside exclude_song_id,
  // by song id, then start time; at most limit rows (negative: no limit).
  // A word without letters gives an empty list.  Reads only.
  // Errors: "prepare: ", "query: ".
  std::expected<std::vector<RhymeMatch>, std::string> find_rhyme_matches(std::string_view word,
                                                                         std::optional<std::int64_t> exclude_song_id,
                                                                         std::int64_t limit) const;

 private:
  explicit SongLibrary(std::string db_path) : db_path_(std::move(db_path)) {}
  std::string db_path_;
};

}  // namespace desktop
