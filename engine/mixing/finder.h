// The transition finder, where analysis and mixing meet: given two analysed
// songs A and B and the options of a render, it picks where to leave A and
// where to enter B (where both songs have music enough for the render),
// brings both songs to one sample rate and to one loudness (−14 dB, no
// sample above 0.99), plays B at A's tempo or its octave (tempo_match.h)
// whenever B's beats would otherwise drift from A's by more than 3 ms over
// what is heard of B, lines B's entry up with A's bar (or beat, without
// grids) on the two songs' own grids, may end the fade on one of A's
// phrase boundaries, renders the transition (stem by stem when asked and
// the separator gives stems, else from the full mixes) and limits its
// peaks to full scale (limiter.h).  It also offers the ranked transition
// options that set lists use.
//
// Only the part of each song that the render reads is gained and (for B)
// time-stretched: the lead-in and fade of A, the fade and tail of B, each
// as it lies in the whole song (B's part is made as the stretch of the
// whole song makes it: time_stretch_stereo_part); the renderer gains A, and
// B when it is not stretched, as it reads them, so neither is copied
// first.  The transition is therefore as long, and its lead-in the very
// samples, as from the whole gained and stretched songs, and B's beats lie
// where the whole stretch puts them, within the stretcher's own placement
// tolerance (each frame of either within 15 ms of the same place) until
// the two meet sample for sample; it costs a fraction of the time.  What
// the finder measures of each song alone (song_measures.h) may be handed
// in, measured once, instead of taken anew by every call.
//
// Thread rules: everything runs on the caller's thread; the analyses and
// their audio are only read.  A stem-aware render may start the stem
// separator and wait for it (minutes the first time for a song; the stem
// cache makes later calls fast).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/analysis/progress.h"
#include "engine/engine.h"
#include "engine/mixing/crossfade.h"
#include "engine/mixing/dj_profile.h"
#include "engine/mixing/scorer.h"
#include "engine/mixing/song_measures.h"

namespace engine {

// One ranked way from A to B.  A plain value.
struct TransitionOption {
  double exit_time = 0.0;   // in A, seconds: the start of the pair's zone_a
  double entry_time = 0.0;  // in B, seconds: the start of the pair's zone_b
  std::size_t rank = 0;     // 1 for the best, then 2, 3 …
  scorer::ScoredTransition scored;
};

// Measures of A and B made beforehand by measure_song, each of the very
// analysis it is handed with; a null one is measured by the call.  Either
// way every answer is the same to the last bit; given, they spare each call
// the passes over both whole songs.
struct GivenMeasures {
  const SongMeasures* a = nullptr;
  const SongMeasures* b = nullptr;
};

// The scorer's weights when no profile is given: those of the built-in
// "neutral" profile.
inline constexpr dj_profile::ScoreWeights kDefaultWeights{0.08, 0.08, 0.20, 0.17, 0.12, 0.13, 0.10, 0.12};

// The transition without a profile; progress goes nowhere.  Never fails:
// every missing input has a fallback (below).
crossfade::CrossfadeResult find_transition(const SongAnalysis& a, const SongAnalysis& b,
                                           const crossfade::CrossfadeConfig& config,
                                           const GivenMeasures& measures = {});

// The transition with a profile, on a copy of config whose eq becomes the
// profile's preferred_eq when it has one, whose fade_secs is clamped into
// the profile's fade_secs_range when it has a usable one
// (dj_profile::fade_range_clamp), and whose stem_aware and phrase_anchor
// become the profile's.
crossfade::CrossfadeResult find_transition_with_profile(const SongAnalysis& a, const SongAnalysis& b,
                                                        const crossfade::CrossfadeConfig& config,
                                                        const dj_profile::DjStyleProfile& profile,
                                                        const GivenMeasures& measures = {});

// What a render needs of the songs' music around a transition, seconds as
// heard: a_secs of A's from the exit on (the fade), b_secs of B's from the
// entry on (the fade and the tail).  The default needs nothing.
struct TransitionRoom {
  double a_secs = 0.0;
  double b_secs = 0.0;
};

// At most n options, best first: the candidate pairs of the two songs'
// zones (at most 2 × n of them, saturating), scored on the mono audio with
// the profile's weights (kDefaultWeights without one); a pair whose exit
// leaves less than room.a_secs of A's audible music (audible_end), or
// whose entry leaves less than room.b_secs of B's as B plays at its speed
// ratio (tempo_match), ranks after all the others, which keep their order;
// the first n ranked 1 … n.  Empty for n = 0 or a song without zones.
std::vector<TransitionOption> find_transition_options_with_profile(const SongAnalysis& a, const SongAnalysis& b,
                                                                   std::size_t n,
                                                                   const dj_profile::DjStyleProfile* profile,
                                                                   const GivenMeasures& measures = {},
                                                                   const TransitionRoom& room = {});

// The common body of both renders, reporting to progress (stage, fraction):
// (4, 0.0) and (4, 1.0) around the option search, (6, 0.0) and (6, 1.0)
// around the loudness match, (5, 0.0) and (5, 1.0) around the render.
//  - B plays at tempo_match(bpm_a, bpm_b): its speed ratio, its beats
//    counted against A's at their octave (every second one of B's at
//    double time, each of B's split in two at half time, from B's first
//    beat, so B's bars start on its downbeats); when no octave is in
//    reach, B plays at its own speed through the shortest fade (2 s), as a
//    DJ cuts between songs too far apart to beat-match;
//  - exit: config.preferred_exit_time, else the best option's, else A's
//    duration − fade_secs (not below 0); entry: config.preferred_entry_time,
//    else the best option's, else 0; the options are ranked with the room
//    of the fade (clamped to 2 … 30 s) in A and of the fade and
//    max_lead_secs in B;
//  - both songs at the higher of their two rates;
//  - a song measured at −60 dB or louder is gained to −14 dB, the gain
//    limited so that no sample exceeds 0.99 (a song brought to the other's
//    rate is measured at that rate, its given measures unused);
//  - a song's beats are its grid's (first_beat + k × beat_period), or
//    k × 60 ÷ bpm for a song without a grid; with beat_snap the exit moves
//    to the nearest of A's beats;
//  - the entry moves to the exit's place in the bar (both grids), else in
//    the beat, the places compared as fractions of each song's own bar (or
//    beat, as counted against A's) and the difference taken in B's, by the
//    shorter way round; an entry so moved before B's start moves a bar (or
//    beat) of B later instead; with beat_snap it then lies on B's matching
//    beat (so counted).  Both grids present but one without beats leave
//    the entry as it is;
//  - B plays at the speed ratio (A never changes) unless, played as it is,
//    its beats would stay within 3 ms of A's over the clamped fade and the
//    tail (max_lead_secs, else the rest of B); the entry, found on B's own
//    timeline, is divided by the ratio to land on the same music of the
//    stretched B;
//  - the render's bpm_a and bpm_b are the songs' analysed tempos;
//  - with phrase_anchor and A's grid, the fade ends on A's phrase boundary
//    nearest exit + fade within max(fade ÷ 2, 8 beats) of it, 2 … 30 s
//    after the exit (fade_secs becomes boundary − exit; the exit stays);
//    without one the fade stays.  A cut-over between songs out of reach
//    keeps its 2 s: the exit moves instead, to the boundary nearest exit +
//    2 s within 8 beats of it less 2 s (not before A's start, and not
//    snapped again), and the entry is moved to that exit as above;
//  - with stem_aware and both source paths, the render is made from both
//    songs' separated stems (the profile's envelopes, else the default
//    set), gained and stretched like the full mixes; if either song's stems
//    cannot be had or loaded, from the full mixes;
//  - the result's exit_time and entry_time are the points the render
//    used, in A's and B's own files (also for a stretched B), for the plain
//    and the stem render alike; the renderers get them snapped and snap
//    nothing themselves;
//  - no sample of the result lies beyond 1.0: where the render has one
//    the limiter dips both channels around it (mono follows); a render
//    within full scale is returned as it was made.
crossfade::CrossfadeResult find_transition_with_progress_inner(const SongAnalysis& a, const SongAnalysis& b,
                                                               const crossfade::CrossfadeConfig& config,
                                                               const ProgressReporter& progress,
                                                               const dj_profile::DjStyleProfile* profile,
                                                               const GivenMeasures& measures = {});

}  // namespace engine
