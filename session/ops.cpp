/*
 * Edits a session document in memory: creates it, adds tracks and effects, and inserts, moves,
 * deletes or adjusts blocks. Targets are found by id with a linear search, and an operation that
 * fails to find one returns its error before it has changed the session. Start times pass through
 * the snapping grid before they are stored, and operations that add, move or remove a block finish
 * by recomputing the session's length. Reading and writing the file is left to the caller.
 */
#include "session/ops.h"

#include <algorithm>
#include <cmath>

#include "platform/ulid.h"

namespace session::ops {
namespace {

constexpr std::string_view kTrackPrefix = "track:";
constexpr std::string_view kBlockPrefix = "block:";
constexpr std::string_view kScopeParam = "scope_block_id";

// Where a block sits: its track and its index in the track's blocks.
struct BlockPlace {
  LyricTrack* track = nullptr;
  std::size_t index = 0;
};

// Searches tracks in order and blocks within each, so the first match wins if an id occurs twice.
// The track pointer and index hold only until the session's tracks or that track's blocks change.
std::optional<BlockPlace> find_place(LyricSession& session, std::string_view block_id) {
  for (LyricTrack& track : session.tracks) {
    for (std::size_t i = 0; i < track.blocks.size(); ++i) {
      if (track.blocks[i].id == block_id) return BlockPlace{&track, i};
    }
  }
  return std::nullopt;
}

SessionError track_not_found(std::string_view id) { return {SessionErrorKind::TrackNotFound, std::string(id)}; }
SessionError block_not_found(std::string_view id) { return {SessionErrorKind::BlockNotFound, std::string(id)}; }

// Stores the start as given, so callers snap it first. A source range of 10.0 to 12.5 gives a
// duration of 2.5.
LyricBlock new_block(double start, std::int64_t song_id, double source_start, double source_end,
                     std::vector<Word> words) {
  LyricBlock block;
  block.id = std::string(kBlockPrefix) + platform::new_ulid();
  block.start_in_session_secs = start;
  // An end before the start gives length 0; the range is kept as given.
  block.duration_secs = std::max(source_end - source_start, 0.0);
  block.source = {song_id, source_start, source_end};
  block.words = std::move(words);
  return block;
}

// Appends the block to the track, brings the length up to date and answers
// the block's id.
std::string append_block(LyricSession& session, LyricTrack& track, LyricBlock block) {
  // Copied before the block is moved into the list, as the move may leave the local id empty.
  // Growing the list can also move its blocks in memory, so block pointers taken earlier must not
  // be used afterwards.
  std::string id = block.id;
  track.blocks.push_back(std::move(block));
  update_duration(session);
  return id;
}

}  // namespace

LyricSession create(std::string title, std::optional<double> bpm, std::optional<std::uint32_t> bars,
                    std::uint32_t sample_rate, std::optional<std::string> created_by,
                    std::optional<std::string> agent_prompt) {
  LyricSession session;
  session.schema = std::string(kSchema);
  session.id = platform::new_ulid();
  session.title = std::move(title);
  session.duration_secs = 0.0;
  session.bpm = bpm;
  session.bars = bars;
  session.sample_rate = sample_rate;
  session.channels = 2;
  // Without a subdivision there is no grid, even if a tempo is given: starts are only raised to 0
  // until one is set.
  session.snap_subdivision = std::nullopt;
  session.metadata = SessionMetadata::create(std::move(created_by), std::move(agent_prompt));
  return session;
}

std::string add_track(LyricSession& session, std::string name) {
  LyricTrack track;
  track.id = std::string(kTrackPrefix) + platform::new_ulid();
  track.name = std::move(name);
  session.tracks.push_back(std::move(track));
  // Read from the stored track, since the local one has been moved from. The length needs no
  // update because the new track has no blocks.
  return session.tracks.back().id;
}

std::expected<void, SessionError> add_effect(LyricSession& session, const EffectTarget& target, std::string type,
                                             EffectParams params) {
  switch (target.scope) {
    case EffectTarget::Scope::Master:
      session.master_effects.push_back({std::move(type), std::move(params)});
      return {};
    case EffectTarget::Scope::Track: {
      LyricTrack* track = session.track_mut(target.id);
      if (track == nullptr) return std::unexpected(track_not_found(target.id));
      track->effects.push_back({std::move(type), std::move(params)});
      return {};
    }
    case EffectTarget::Scope::Block: {
      const auto place = find_place(session, target.id);
      if (!place) return std::unexpected(block_not_found(target.id));
      // Replaces a scope the caller may have put in the parameters, so the effect is bound to the
      // block that was looked up. It is stored on the block's track, as blocks have no effect
      // list.
      params.insert_or_assign(std::string(kScopeParam), EffectParam(target.id));
      place->track->effects.push_back({std::move(type), std::move(params)});
      return {};
    }
  }
  return {};
}

std::expected<std::string, SessionError> insert_phrase(LyricSession& session, std::string_view track_id,
                                                       std::string_view phrase, double at_secs,
                                                       const PhraseLibrary& library,
                                                       std::optional<std::int64_t> prefer_song) {
  // The library is asked before the track is looked up, so when both would fail the caller gets
  // the library's error.
  auto match = library.find_phrase(phrase, prefer_song);
  if (!match) return std::unexpected(std::move(match.error()));
  const double start = snap_start(session, at_secs);
  LyricTrack* track = session.track_mut(track_id);
  if (track == nullptr) return std::unexpected(track_not_found(track_id));
  return append_block(session, *track,
                      new_block(start, match->song_id, match->start_secs, match->end_secs, std::move(match->words)));
}

std::expected<std::string, SessionError> insert_section(LyricSession& session, std::string_view track_id,
                                                        std::int64_t song_id, double source_start, double source_end,
                                                        double at_secs) {
  const double start = snap_start(session, at_secs);
  LyricTrack* track = session.track_mut(track_id);
  if (track == nullptr) return std::unexpected(track_not_found(track_id));
  return append_block(session, *track, new_block(start, song_id, source_start, source_end, {}));
}

// The block stays in its track and keeps its place in the list; only its start changes, so list
// order need not follow time.
std::expected<void, SessionError> move_block(LyricSession& session, std::string_view block_id, double new_start) {
  const double start = snap_start(session, new_start);
  LyricBlock* block = find_block(session, block_id);
  if (block == nullptr) return std::unexpected(block_not_found(block_id));
  block->start_in_session_secs = start;
  update_duration(session);
  return {};
}

std::expected<void, SessionError> delete_block(LyricSession& session, std::string_view block_id) {
  const auto place = find_place(session, block_id);
  if (!place) return std::unexpected(block_not_found(block_id));
  auto& blocks = place->track->blocks;
  // Later blocks move down by one, so indexes and pointers to them from before the call are stale.
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(place->index));
  update_duration(session);
  return {};
}

// Gain has no part in the session's length, so no update follows.
std::expected<void, SessionError> set_block_gain(LyricSession& session, std::string_view block_id, float gain) {
  LyricBlock* block = find_block(session, block_id);
  if (block == nullptr) return std::unexpected(block_not_found(block_id));
  block->gain = gain;
  return {};
}

// The pointer leads into the track's block list and holds until that list or the session's tracks
// change.
LyricBlock* find_block(LyricSession& session, std::string_view block_id) {
  const auto place = find_place(session, block_id);
  return place ? &place->track->blocks[place->index] : nullptr;
}

double snap_start(const LyricSession& session, double requested_start) {
  const double t = std::max(requested_start, 0.0);
  // Written as a negated comparison so that a NaN tempo also counts as no grid, as do zero and
  // negative ones.
  if (!session.bpm || !(*session.bpm > 0.0) || !session.snap_subdivision || *session.snap_subdivision == 0) return t;
  // The two quotients first, then their product, so that a grid step reads
  // the same as it is written down.
  const double step = (60.0 / *session.bpm) * (4.0 / static_cast<double>(*session.snap_subdivision));
  // At 120 bpm with 16 steps per bar a step is 0.5 × 0.25 = 0.125 s; a request for 1.3 is 10.4
  // steps, rounds to 10 and gives 1.25. A request halfway between two steps goes to the later one.
  return step * std::round(t / step);
}

// Computed afresh from all blocks, so the length can shrink after a delete or move, and is 0 when
// no blocks are left. Blocks at 2.0 lasting 3.0 and at 4.0 lasting 0.5 give 5.0. Muted tracks
// count too.
void update_duration(LyricSession& session) {
  double longest = 0.0;
  for (const LyricTrack& track : session.tracks) {
    for (const LyricBlock& block : track.blocks) {
      const double end = block.start_in_session_secs + block.duration_secs;
      if (end > longest) longest = end;  // false for NaN, which is passed over
    }
  }
  session.duration_secs = longest;
}

}  // namespace session::ops
