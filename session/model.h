// The session document: a small multitrack arrangement of cuts from library
// songs.  Tracks hold blocks, each block plays one time range of one library
// song (usually a sung phrase, with its words and their times), and tracks
// and the master mix carry effects.  The whole document is one JSON file
// tagged with the schema "corvane-session/1".
//
// Units: times and tempos are seconds and beats per minute (f64); gains,
// pan and the pitch/time requests are f32; song ids are the library's i64
// row ids; texts are UTF-8.  Lists keep their order, which is meaningful
// everywhere (tracks, blocks and effects are processed in list order).  Ids
// are not checked for uniqueness: every lookup takes the first match.
//
// Thread rules: plain values; nothing here locks or touches files.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "session/error.h"

namespace session {

// The schema tag of every document this system reads and writes.
inline constexpr std::string_view kSchema = "corvane-session/1";
// The tool version that new documents carry in their metadata.
inline constexpr std::string_view kToolVersion = "corvane-session/0.1.0";

// The cut of a library song that a block plays.
struct SourceRange {
  std::int64_t song_id = 0;  // the library song's id
  double start_secs = 0.0;   // seconds in that song
  double end_secs = 0.0;
};

// A sung word inside a block's cut.
struct Word {
  std::string text;    // as stored in the library's lyrics
  double start = 0.0;  // seconds from the start of the cut (its source start_secs)
  double end = 0.0;
};

struct LyricBlock {
  std::string id;                      // "block:" and a ULID when made by the editor
  double start_in_session_secs = 0.0;  // where the block starts in the session
  double duration_secs = 0.0;          // 0 or less: not rendered
  SourceRange source;
  std::vector<Word> words;             // empty for a plain song range
  float gain = 1.0f;                   // linear
  float pitch_shift_semitones = 0.0f;  // stored only; the render ignores it
  float time_stretch = 1.0f;           // stored only; the render ignores it
  double fade_in_secs = 0.0;           // linear fades
  double fade_out_secs = 0.0;
};

// An effect parameter: a number, a flag or a text, written in JSON without
// a tag.  Any JSON number reads as a double (an integer is converted).
using EffectParam = std::variant<double, bool, std::string>;
// Parameters by name, ordered byte-wise by name; written in that order.
using EffectParams = std::map<std::string, EffectParam>;

// An effect on a track.  Any kind text is stored; the effects module
// decides which kinds and parameters mean something.  A track effect that
// carries the text parameter "scope_block_id" is limited to that block.
struct Effect {
  std::string type;
  EffectParams params;
};

// An effect on the master mix; the same form as Effect.
struct MasterEffect {
  std::string type;
  EffectParams params;
};

struct LyricTrack {
  std::string id;     // "track:" and a ULID when made by the editor
  std::string name;   // display name; need not be unique
  float gain = 1.0f;  // linear
  float pan = 0.0f;   // -1 (left) … 1 (right); clamped when rendering
  bool mute = false;  // a muted track is left out of the render
  bool solo = false;  // stored and written back; the render does not read it
  std::vector<LyricBlock> blocks;
  std::vector<Effect> effects;  // in order
};

struct SessionMetadata {
  std::string created_at;                   // "@" and whole seconds since 1970-01-01 UTC
  std::optional<std::string> created_by;    // "desktop" from the desktop command
  std::optional<std::string> agent_prompt;  // from an automated creator; nothing sets it yet
  std::optional<std::string> tool_version;  // kToolVersion for documents made here

  // New metadata stamped with `now` (the system clock by default; a time
  // before 1970 counts as 0, giving "@0"), the given creator and prompt, and
  // kToolVersion.
  static SessionMetadata create(std::optional<std::string> created_by, std::optional<std::string> agent_prompt,
                                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
};

// The document root.
struct LyricSession {
  std::string schema{kSchema};
  std::string id;  // a bare ULID when made by the editor
  std::string title;
  double duration_secs = 0.0;                     // the render length; the editing operations keep it up to date
  std::optional<double> bpm;                      // tempo of the snapping grid
  std::optional<std::uint32_t> bars;              // stored and written back; nothing reads it
  std::uint32_t sample_rate = 44100;              // Hz, of the render
  std::uint16_t channels = 2;                     // of the render
  std::optional<std::uint32_t> snap_subdivision;  // grid steps per four-beat bar
  std::vector<LyricTrack> tracks;                 // in mixing order
  std::vector<MasterEffect> master_effects;       // in order
  SessionMetadata metadata;

  // Reads a document.  Objects may give their keys in any order; keys a
  // record does not have are dropped at every level; each record may also
  // be an array of its field values in field order, where fields with a
  // default may be left off the end.  Fails, without repairing anything,
  // with SessionErrorKind::Json and the reader's message, which gives the
  // line and column of the failure but for too deep a nesting (malformed
  // JSON, a number beyond f64, a missing required field, a key
  // given twice in one record, a wrong type, an integer out of its range, a
  // number too large for its f32 field, objects and arrays nested deeper
  // than 512, a bad effect parameter: "data did not match any variant of
  // untagged enum EffectParam"), or, once parsed, with InvalidSession and
  // "schema {schema} not supported (expected corvane-session/1)" when the
  // schema is not exactly kSchema.  A name given twice in one effect's
  // params keeps the last value.  Pure.
  static std::expected<LyricSession, SessionError> from_json(std::string_view text);

  // The document text: pretty JSON with two-space indentation, every key of
  // every record in field order (optional fields that are none as null),
  // floats in their shortest form (f32 fields as f32), no final line end.
  // Fails with SessionErrorKind::Json "{field path} is not a finite number
  // ({value})" when a float is NaN or infinite, since such a file could not
  // be read back.  Pure.
  std::expected<std::string, SessionError> to_json() const;

  // The first track whose id equals `id` byte for byte, or nullptr.  The
  // pointer is valid until tracks changes.
  LyricTrack* track_mut(std::string_view id);
};

}  // namespace session
