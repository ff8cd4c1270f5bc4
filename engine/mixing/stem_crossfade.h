// The stem-aware crossfade: the transition rendered separately for each of
// the four stems of the two songs (drums, bass, vocals, other), each with its
// own envelope (the fade earlier or later, shorter or longer, louder or
// quieter, panned), and the four renders mixed.
//
// The stems of one song stay in step: the exit and entry are snapped to the
// beat once, every stem's fade is shifted by whole samples (A and B alike),
// and each stem render is placed in the output where its audio belongs, the
// lead-in by song A's timeline and the rest by song B's.  The output runs
// from max_lead_secs before the earliest stem fade to max_lead_secs after
// the latest one (the whole songs without max_lead_secs), so with neutral
// envelopes (no shift, scale 1, gain 1, centre) the result is the plain
// render (render.h) of the summed stems, up to the peak guard.
//
// Thread rules: runs on the caller's thread; keeps no state; the loader
// decodes on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/analysis/demucs.h"
#include "engine/mixing/crossfade.h"
#include "engine/mixing/sample_buffer.h"

namespace engine::crossfade {

using mixing::StereoBuffer;

// The four stems of one song, in the order drums, bass, vocals, other.
using StemSet = std::vector<StereoBuffer>;

// Decodes the four stem files (drums, bass, vocals, other), each resampled
// to sample_rate when its rate differs; nothing when any of them fails to
// decode (the decoder's error is dropped).
std::optional<StemSet> load_stems(const StemPaths& paths, std::uint32_t sample_rate);

// Renders the transition stem by stem, stem k of A into stem k of B with
// envelope k, and mixes the four:
// - exit and entry are beat-snapped once as the plain renderer snaps them;
//   stem k's exit and entry move together by fade_secs × delay_frac (whole
//   samples; a shifted point before a song's start is its start), and its
//   fade lasts fade_secs × duration_scale, clamped to 0.5 … 30 s (the
//   renderer's own 2 s floor then holds);
// - a gain that differs from 1 by 0.0001 or more scales the stem's render;
// - pan p (clamped to −1 … 1) keeps the left at 1 − max(p, 0) and the right
//   at 1 + min(p, 0);
// - a mix whose largest sample exceeds 0.99 is scaled by 0.95 ÷ peak.
// fade_start and fade_len are those of the drums' fade in the output;
// exit_time and entry_time are the times given (neither snapped nor
// shifted).  Refuses a set that does not hold four stems with "expected 4
// stems for song A" or "expected 4 stems for song B".
std::expected<CrossfadeResult, std::string> crossfade_stems_stereo(
    std::span<const StereoBuffer> a, std::span<const StereoBuffer> b, const StemEnvelopes& envelopes,
    const CrossfadeConfig& config, std::uint32_t sample_rate, double exit_secs, double entry_secs);

}  // namespace engine::crossfade
