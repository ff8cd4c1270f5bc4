// The editing operations on a session document in memory: create one, add
// tracks and effects, place sung phrases and song ranges as blocks, move,
// delete and re-gain blocks.  They read and write no files and take no
// locks; the session commands read the document, call one operation and
// write it back.
//
// Shared rules:
//   - Lookups take the first match, byte for byte: a track by its id in
//     track order, a block by its id walking the tracks in order and each
//     track's blocks in order (muted tracks too).
//   - The snap rule for a block's start (never its length): the requested
//     start, at least 0; with a bpm above 0 and a snap_subdivision d other
//     than 0, moved to the nearest multiple (halves away from zero) of the
//     grid step (60 ÷ bpm) × (4 ÷ d) seconds.  At 120 BPM, d = 4 gives a
//     0.5 s grid and d = 16 a 0.125 s grid.
//   - The duration rule: after insert_phrase, insert_section, move_block
//     and delete_block the session's duration_secs becomes the largest
//     start_in_session_secs + duration_secs of any block (0 without blocks;
//     a sum that is NaN is passed over).
//   - New ids are fresh ULIDs: a bare one for a session, "track:" and one
//     for a track, "block:" and one for a block.
//   - A failing operation leaves the session as it was.
//
// Thread rules: plain functions on a document the caller owns.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "session/error.h"
#include "session/model.h"
#include "session/phrase_library.h"

namespace session::ops {

// Where add_effect puts an effect.
struct EffectTarget {
  enum class Scope { Block, Track, Master };
  Scope scope = Scope::Master;
  std::string id;  // the block's or the track's id; unused for Master

  static EffectTarget block(std::string id) { return {Scope::Block, std::move(id)}; }
  static EffectTarget track(std::string id) { return {Scope::Track, std::move(id)}; }
  static EffectTarget master() { return {Scope::Master, {}}; }
};

// The tempos a new session may be given, in beats per minute: every tempo
// a DJ plays, with room for half and double time, and a snap grid step
// that stays a sensible length (0.15 s to 3 s a beat).
inline constexpr double kMinBpm = 20.0;
inline constexpr double kMaxBpm = 400.0;

// A new document: schema kSchema, a new bare ULID, the caller's title,
// bpm, bars and sample rate, length 0, 2 channels, no snap subdivision,
// no tracks and no master effects, and SessionMetadata::create with
// created_by and agent_prompt.
LyricSession create(std::string title, std::optional<double> bpm, std::optional<std::uint32_t> bars,
                    std::uint32_t sample_rate, std::optional<std::string> created_by,
                    std::optional<std::string> agent_prompt);

// Appends a track named name (gain 1, pan 0, not muted or soloed, no blocks
// or effects) and returns its new id.  Names need not be unique.
std::string add_track(LyricSession& session, std::string name);

// Appends an effect of kind type with params: to the master list; to the
// track's effects; or, for a block, to the effects of the track holding it
// with "scope_block_id" set to the block's id (replacing any value given).
// Errors: TrackNotFound, BlockNotFound with the id.
std::expected<void, SessionError> add_effect(LyricSession& session, const EffectTarget& target, std::string type,
                                             EffectParams params);

// Finds the phrase through library.find_phrase (its error returned
// unchanged, before the track is looked at), then appends to the track a
// block at the snapped start playing the match's cut with its words, and
// returns the block's id.  Error after the search: TrackNotFound.
std::expected<std::string, SessionError> insert_phrase(LyricSession& session, std::string_view track_id,
                                                       std::string_view phrase, double at_secs,
                                                       const PhraseLibrary& library,
                                                       std::optional<std::int64_t> prefer_song);

// Appends to the track a block at the snapped start playing source_start …
// source_end (seconds) of the song, without words, and returns its id.
// Neither the song nor the range is checked (an end before the start gives
// a block of length 0).  Error: TrackNotFound.
std::expected<std::string, SessionError> insert_section(LyricSession& session, std::string_view track_id,
                                                        std::int64_t song_id, double source_start, double source_end,
                                                        double at_secs);

// Moves the block to the snapped start; it keeps its track and its place
// in the track's list.  Error: BlockNotFound.
std::expected<void, SessionError> move_block(LyricSession& session, std::string_view block_id, double new_start);

// Removes the block; its track stays, even when empty.  Error: BlockNotFound.
std::expected<void, SessionError> delete_block(LyricSession& session, std::string_view block_id);

// Sets the block's gain as given (no clamping); the length is untouched.
// Error: BlockNotFound.
std::expected<void, SessionError> set_block_gain(LyricSession& session, std::string_view block_id, float gain);

// The block lookup of the shared rules: the first block with that id, or
// nullptr.  Valid until the session's tracks or blocks change.
LyricBlock* find_block(LyricSession& session, std::string_view block_id);

// The snap rule applied to requested_start, in seconds.
double snap_start(const LyricSession& session, double requested_start);

// The duration rule: sets duration_secs from the blocks.
void update_duration(LyricSession& session);

}  // namespace session::ops
