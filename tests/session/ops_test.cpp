// The editing operations: the snap and duration rules, new records and
// their ids, lookups that take the first match, and failures that leave
// the session as it was.
#include "session/ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace session {
namespace {

// A phrase source that answers one fixed match, or one fixed error, and
// counts its calls.
class FixedPhrases : public PhraseLibrary {
 public:
  // The stored answer is copied out on each call, so one instance can serve several inserts, as
  // found does below.
  explicit FixedPhrases(std::expected<PhraseMatch, SessionError> answer) : answer_(std::move(answer)) {}
  std::expected<PhraseMatch, SessionError> find_phrase(std::string_view phrase,
                                                       std::optional<std::int64_t> prefer) const override {
    // The phrase arrives as a view, so it is copied into a string that stays valid after the call.
    // Both lists grow together: asked[i] and preferred[i] belong to the same call.
    asked.emplace_back(phrase);
    preferred.push_back(prefer);
    return answer_;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so a value must still be returned
  // here.
  std::expected<PhraseMatch, SessionError> find_word(std::string_view, std::optional<std::int64_t>) const override {
    ADD_FAILURE() << "insert_phrase asks for phrases only";
    return answer_;
  }
  // Mutable because the interface's lookups are const, yet each call has to be recorded.
  mutable std::vector<std::string> asked;
  mutable std::vector<std::optional<std::int64_t>> preferred;

 private:
  std::expected<PhraseMatch, SessionError> answer_;
};

// create takes no subdivision and leaves it unset, so it is filled in afterwards. A nullopt for
// either argument gives a session without a usable grid.
LyricSession with_grid(std::optional<double> bpm, std::optional<std::uint32_t> subdivision) {
  LyricSession s = ops::create("Grid", bpm, std::nullopt, 44100, std::nullopt, std::nullopt);
  s.snap_subdivision = subdivision;
  return s;
}

// Checks the shape only: 26 characters from digits and capitals without I, L, O and U. Lower case
// fails.
bool is_ulid(std::string_view text) {
  return text.size() == 26 && text.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ") == std::string_view::npos;
}

TEST(SessionOps, CreateFillsTheNewDocument) {
  const LyricSession s = ops::create("Night set", 124.0, 32u, 48000, "desktop", "make it soar");
  EXPECT_EQ(s.schema, "corvane-session/1");
  EXPECT_TRUE(is_ulid(s.id)) << s.id;
  EXPECT_EQ(s.title, "Night set");
  EXPECT_EQ(s.bpm, 124.0);
  EXPECT_EQ(s.bars, 32u);
  EXPECT_EQ(s.sample_rate, 48000u);
  EXPECT_EQ(s.duration_secs, 0.0);
  EXPECT_EQ(s.channels, 2);
  EXPECT_FALSE(s.snap_subdivision);
  EXPECT_TRUE(s.tracks.empty());
  EXPECT_TRUE(s.master_effects.empty());
  EXPECT_EQ(s.metadata.created_by, "desktop");
  EXPECT_EQ(s.metadata.agent_prompt, "make it soar");
  EXPECT_EQ(s.metadata.tool_version, "corvane-session/0.1.0");
  // The same arguments twice must still give two different ids.
  EXPECT_NE(ops::create("Night set", 124.0, 32u, 48000, "desktop", "make it soar").id, s.id);
}

// The grid step is (60 ÷ bpm) × (4 ÷ subdivision) seconds: 0.5 at 120 bpm with 4, 0.125 with 16.
// The request goes to the nearest step and a tie goes up: 0.74 is 1.48 steps and becomes 0.5,
// while 0.75 is 1.5 steps and becomes 1.0. With bpm or subdivision missing, or bpm not above zero,
// or subdivision zero, the request is kept as it is. Negative requests become 0 with or without a
// grid.
TEST(SessionOps, SnapRule) {
  const struct {
    std::optional<double> bpm;
    std::optional<std::uint32_t> subdivision;
    double requested;
    double snapped;
  } cases[] = {
      {120.0, 4u, 0.74, 0.5},
      {120.0, 4u, 0.75, 1.0},
      {120.0, 4u, 0.24, 0.0},
      {120.0, 4u, 0.25, 0.5},
      {120.0, 16u, 1.30, 1.25},
      {120.0, 4u, -3.0, 0.0},
      {90.0, 3u, 1.0, 0.0 + (60.0 / 90.0) * (4.0 / 3.0) * 1},  // a grid of 0.888… s
      {std::nullopt, 4u, 0.74, 0.74},
      {0.0, 4u, 0.74, 0.74},
      {-120.0, 4u, 0.74, 0.74},
      {120.0, std::nullopt, 0.74, 0.74},
      {120.0, 0u, 0.74, 0.74},
      {std::nullopt, std::nullopt, -3.0, 0.0},
  };
  for (const auto& c : cases) {
    const LyricSession s = with_grid(c.bpm, c.subdivision);
    // Steps such as 0.888… have no exact binary form, so the comparison allows a few units in the
    // last place. The −1 and 0 in the message stand for unset values.
    EXPECT_DOUBLE_EQ(ops::snap_start(s, c.requested), c.snapped)
        << c.bpm.value_or(-1) << " bpm, d=" << c.subdivision.value_or(0) << ", " << c.requested;
  }
}

// The session's length is the latest block end over all tracks, worked out again by insert, move
// and delete. It runs here through 3.0, 8.0, 5.5 and 2.5 back to 0.
TEST(SessionOps, BlocksGetSnappedStartsAndTheSessionItsLength) {
  LyricSession s = with_grid(120.0, 4u);
  const std::string vox = ops::add_track(s, "Vox");
  const std::string muted = ops::add_track(s, "Vox");  // names need not be unique
  ASSERT_NE(vox, muted);
  // Both prefixes, "track:" and "block:", are six characters long, so substr(6) leaves the bare
  // ulid.
  EXPECT_TRUE(vox.starts_with("track:") && is_ulid(vox.substr(6))) << vox;
  s.tracks[1].mute = true;

  const auto a = ops::insert_section(s, vox, 7, 10.0, 12.5, 0.74);  // at 0.5, to 3.0
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_TRUE(a->starts_with("block:") && is_ulid(a->substr(6))) << *a;
  // This refers into the track's vector. The later insert into the same track may move the
  // elements, so read it only before then.
  const LyricBlock& block = s.tracks[0].blocks[0];
  EXPECT_EQ(block.start_in_session_secs, 0.5);
  EXPECT_EQ(block.duration_secs, 2.5);
  EXPECT_EQ(block.source.song_id, 7);
  EXPECT_EQ(block.source.start_secs, 10.0);
  EXPECT_EQ(block.source.end_secs, 12.5);
  EXPECT_TRUE(block.words.empty());
  EXPECT_EQ(block.gain, 1.0f);
  EXPECT_EQ(block.time_stretch, 1.0f);
  EXPECT_DOUBLE_EQ(s.duration_secs, 3.0);

  // A block on a muted track counts; an end before the start is length 0,
  // its range kept as given.
  const auto b = ops::insert_section(s, muted, 8, 5.0, 9.0, 4.1);  // at 4.0, to 8.0
  ASSERT_TRUE(b);
  EXPECT_DOUBLE_EQ(s.duration_secs, 8.0);
  // 1.0 − 3.0 would be −2 seconds; the length stops at 0, and the block then ends where it starts,
  // at 1.0.
  const auto c = ops::insert_section(s, vox, 9, 3.0, 1.0, 1.0);
  ASSERT_TRUE(c);
  EXPECT_EQ(s.tracks[0].blocks[1].duration_secs, 0.0);
  EXPECT_EQ(s.tracks[0].blocks[1].source.end_secs, 1.0);

  // Moving the last block earlier shortens the session; it stays in place
  // in its track's list.
  ASSERT_TRUE(ops::move_block(s, *b, 1.26));
  // 1.26 is 2.52 steps of 0.5, so it goes up to 1.5; with its 4 seconds the block now ends at 5.5.
  EXPECT_EQ(s.tracks[1].blocks[0].start_in_session_secs, 1.5);
  EXPECT_DOUBLE_EQ(s.duration_secs, 5.5);
  ASSERT_TRUE(ops::move_block(s, *a, 0.0));
  EXPECT_EQ(s.tracks[0].blocks[0].id, *a);

  // Gain changes leave the length alone, and take any value.
  ASSERT_TRUE(ops::set_block_gain(s, *a, -0.5f));
  EXPECT_EQ(s.tracks[0].blocks[0].gain, -0.5f);
  // A deliberately false length: if the gain change worked the length out again, 99 would be
  // replaced.
  s.duration_secs = 99.0;
  ASSERT_TRUE(ops::set_block_gain(s, *a, 0.8f));
  EXPECT_EQ(s.duration_secs, 99.0);

  ASSERT_TRUE(ops::delete_block(s, *b));
  EXPECT_TRUE(s.tracks[1].blocks.empty());
  EXPECT_EQ(s.tracks.size(), 2u);
  // The delete recomputes from the blocks left, which also clears the false 99. Block a ends at
  // 0.0 + 2.5, and the empty block c at 1.0.
  EXPECT_DOUBLE_EQ(s.duration_secs, 2.5);
  ASSERT_TRUE(ops::delete_block(s, *a));
  ASSERT_TRUE(ops::delete_block(s, *c));
  EXPECT_EQ(s.duration_secs, 0.0);
}

TEST(SessionOps, InsertPhrasePlacesTheMatchAndAsksBeforeLookingAtTheTrack) {
  LyricSession s = with_grid(120.0, 16u);
  const std::string track = ops::add_track(s, "Vox");
  // The word times count from the phrase's start, while 61.5 and 62.4 are seconds in song 42. The
  // block takes both over unchanged.
  const PhraseMatch match{{{"Hello,", 0.0, 0.4}, {"world", 0.5, 0.9}}, 42, 61.5, 62.4};
  const FixedPhrases found(match);
  const auto id = ops::insert_phrase(s, track, "hello world", 1.30, found, 42);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(found.asked, std::vector<std::string>{"hello world"});
  EXPECT_EQ(found.preferred.front(), 42);
  const LyricBlock& block = s.tracks[0].blocks[0];
  EXPECT_EQ(block.id, *id);
  EXPECT_EQ(block.start_in_session_secs, 1.25);
  // 62.4 − 61.5 is not exactly 0.9 in binary, hence the small tolerance.
  EXPECT_NEAR(block.duration_secs, 0.9, 1e-12);
  EXPECT_EQ(block.source.song_id, 42);
  EXPECT_EQ(block.source.start_secs, 61.5);
  ASSERT_EQ(block.words.size(), 2u);
  EXPECT_EQ(block.words[0].text, "Hello,");
  EXPECT_EQ(block.words[1].end, 0.9);
  EXPECT_NEAR(s.duration_secs, 2.15, 1e-12);

  // The source's error wins over a missing track.
  const FixedPhrases missing(
      std::unexpected(SessionError{SessionErrorKind::LibraryLookup, "no library hit for \"x\""}));
  // A full copy, compared as JSON after both failures, so a stray block or a changed length would
  // show.
  const LyricSession before = s;
  // Track and phrase are both missing here, so the text shows which is checked first. The next
  // call finds its phrase, and only then does the track error appear.
  EXPECT_EQ(ops::insert_phrase(s, "track:nope", "x", 0.0, missing, std::nullopt).error().text(),
            "library lookup failed: no library hit for \"x\"");
  EXPECT_EQ(ops::insert_phrase(s, "track:nope", "x", 0.0, found, std::nullopt).error().text(),
            "track not found: track:nope");
  EXPECT_EQ(s.to_json().value(), before.to_json().value());
}

// A block effect is stored with the track that holds the block, here the second one, and is tied
// to its block by scope_block_id.
TEST(SessionOps, EffectsGoToTheirTargetAndABlockScopeIsForced) {
  LyricSession s = with_grid(std::nullopt, std::nullopt);
  const std::string t1 = ops::add_track(s, "A");
  const std::string t2 = ops::add_track(s, "B");
  const std::string block = ops::insert_section(s, t2, 1, 0.0, 1.0, 0.0).value();

  ASSERT_TRUE(ops::add_effect(s, ops::EffectTarget::master(), "tape_warp", {{"intensity", 0.3}}));
  ASSERT_TRUE(ops::add_effect(s, ops::EffectTarget::track(t1), "gain", {{"db", -6.0}}));
  ASSERT_TRUE(ops::add_effect(s, ops::EffectTarget::block(block), "pan_word",
                              {{"word", std::string("love")}, {"scope_block_id", std::string("block:other")}}));
  ASSERT_EQ(s.master_effects.size(), 1u);
  EXPECT_EQ(s.master_effects[0].type, "tape_warp");
  ASSERT_EQ(s.tracks[0].effects.size(), 1u);
  EXPECT_EQ(std::get<double>(s.tracks[0].effects[0].params.at("db")), -6.0);
  ASSERT_EQ(s.tracks[1].effects.size(), 1u);
  // The caller passed "block:other"; the target's own id overwrites it, and the other parameters
  // stay.
  EXPECT_EQ(std::get<std::string>(s.tracks[1].effects[0].params.at("scope_block_id")), block);
  EXPECT_EQ(std::get<std::string>(s.tracks[1].effects[0].params.at("word")), "love");

  const LyricSession before = s;
  EXPECT_EQ(ops::add_effect(s, ops::EffectTarget::track("track:x"), "gain", {}).error().text(),
            "track not found: track:x");
  // Ids are not trimmed: one trailing blank makes it another id, and the error repeats it with the
  // blank.
  EXPECT_EQ(ops::add_effect(s, ops::EffectTarget::block(block + " "), "gain", {}).error().text(),
            "block not found: " + block + " ");
  EXPECT_EQ(s.to_json().value(), before.to_json().value());
}

TEST(SessionOps, LookupsTakeTheFirstExactMatch) {
  LyricSession s = with_grid(std::nullopt, std::nullopt);
  ops::add_track(s, "first");
  ops::add_track(s, "second");
  // A hand-edited file with two tracks and two blocks of one id each.
  s.tracks[0].id = s.tracks[1].id = "track:dup";
  ASSERT_TRUE(ops::insert_section(s, "track:dup", 1, 0.0, 1.0, 0.0));
  s.tracks[1].blocks.push_back(s.tracks[0].blocks[0]);
  // A copy, not a reference, because delete_block erases the very record this id is read from.
  const std::string dup = s.tracks[0].blocks[0].id;
  ASSERT_TRUE(ops::set_block_gain(s, dup, 0.25f));
  EXPECT_EQ(s.tracks[0].blocks[0].gain, 0.25f);
  EXPECT_EQ(s.tracks[1].blocks[0].gain, 1.0f);
  // One call removes one block, the first in track order; its twin on the second track stays.
  ASSERT_TRUE(ops::delete_block(s, dup));
  EXPECT_TRUE(s.tracks[0].blocks.empty());
  EXPECT_EQ(s.tracks[1].blocks.size(), 1u);
  // Case and blanks count.
  EXPECT_EQ(ops::move_block(s, "BLOCK:x", 0.0).error().text(), "block not found: BLOCK:x");
  EXPECT_EQ(ops::insert_section(s, "Track:dup", 1, 0.0, 1.0, 0.0).error().kind(), SessionErrorKind::TrackNotFound);
  EXPECT_EQ(ops::delete_block(s, "block:x").error().text(), "block not found: block:x");
  EXPECT_EQ(ops::set_block_gain(s, "block:x", 1.0f).error().kind(), SessionErrorKind::BlockNotFound);
}

}  // namespace
}  // namespace session
