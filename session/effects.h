// Track and master effects of a session, applied in place to the render's
// buffers.  A buffer is a list of channels of f32 samples, all of one
// length F (the render's frame count); times become frame positions at the
// session's sample rate (Hz) by rounding, halves away from zero.
//
// Track effects, matched exactly by kind (parameters with their defaults;
// any track effect may carry the text "scope_block_id", limiting it to the
// track's blocks of that id, else it acts once per block):
//   "gain"  db (0): the block's nominal span, every channel, × 10^(db/20).
//   "pan_word"  word (text, required), from (-1), to (1), both clamped to
//     -1…1: each occurrence of the word in the block is folded to mono and
//     moved along an equal-power pan from `from` to `to`, channels 0 and 1.
//   "transpose_every_nth_word"  n (3, at least 1, truncated), semitones
//     (required; 0 does nothing): every n-th word of the block is replayed
//     at 2^(semitones/12) speed within its own span (faster: its tail is
//     silenced; slower: it is cut off at the span's end).
//   "echo_shared_word"  word (text, required), feedback (0.35, clamped to
//     0…0.95), delay_ms (240, at least 1), taps (4, clamped to 1…12,
//     truncated): after each occurrence, echoes delay_ms apart with gains
//     feedback^k, none starting at or after F and none once the gain falls
//     below 0.0001.
// Master effects:
//   "gain"  db (0): every sample × 10^(db/20).
//   "tape_warp"  intensity (0.3, clamped to 0…2), wow_hz (1.5, at least
//     0.05): every channel read through a head that wobbles sinusoidally by
//     up to intensity × 1 % of a second at wow_hz, with linear
//     interpolation; intensity 0 leaves the mix bit-identical.
// A number parameter counts only as a number (a flag or a text under its
// name means the default); a required parameter that is missing makes the
// effect do nothing.  Words match after removing leading and trailing
// white space and lower-casing both sides; punctuation stays.
//
// Effects never fail, never write beyond F and keep the buffer's shape.
// Kinds they do not know are passed over with a line on `diagnostics`:
//   "[effects] tape_warp is master-only; skipping at block scope" (a track
//   "tape_warp", once per target block),
//   "[effects] unknown kind {kind}, skipping" (once per target block),
//   "[effects] unknown master kind {kind}, skipping" (once),
// the kind quoted as by session::quote_text.  Every time and parameter turns
// into a frame index by saturation (effect_params.h); a NaN that reaches a
// sample is left for the render's final clamp.
//
// Thread rules: caller's thread, on buffers only the caller holds; no locks.
#pragma once

#include <cstdint>
#include <iostream>
#include <span>
#include <vector>

#include "session/model.h"

namespace session::effects {

using Buffer = std::vector<std::vector<float>>;

// Applies the track's effects to its buffer, in list order, each to its
// target blocks in block order.  Reads only the track's effects, blocks
// and words.
void apply_track_effects(const LyricTrack& track, Buffer& buffer, std::uint32_t sample_rate,
                         std::ostream& diagnostics = std::cerr);

// Applies the master effects to the master buffer, in list order.
void apply_master_effects(std::span<const MasterEffect> effects, Buffer& buffer, std::uint32_t sample_rate,
                          std::ostream& diagnostics = std::cerr);

}  // namespace session::effects
