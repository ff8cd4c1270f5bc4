#include "engine/mixing/finder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/analysis/demucs.h"
#include "engine/analysis/normalize.h"
#include "engine/mixing/candidate_pairs.h"
#include "engine/mixing/limiter.h"
#include "engine/mixing/render.h"
#include "engine/mixing/sample_buffer.h"
#include "engine/mixing/stem_crossfade.h"
#include "engine/mixing/tempo_match.h"
#include "engine/mixing/time_stretch.h"
#include "platform/sample_time.h"

namespace engine {
namespace {

using crossfade::CrossfadeConfig;
using crossfade::CrossfadeResult;
using dj_profile::DjStyleProfile;
using mixing::StereoBuffer;

// Options computed for a render; only the best is used.
constexpr std::size_t kRenderOptions = 3;
// Loudness match: the target, the level below which a song is left alone,
// and the largest sample the gain may make.
constexpr double kTargetLoudness = -14.0;
constexpr double kQuietestGained = -60.0;
constexpr double kPeakCeiling = 0.99;
// B is stretched when, played as it is, its beats would drift further than
// this from A's over the fade and the tail.
constexpr double kMostDriftSecs = 0.003;
// The phrase anchor reaches at least this many beats, and sets no fade
// shorter than this.
constexpr double kAnchorBeats = 8.0;
constexpr double kShortestAnchoredFade = 2.0;

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// The time of a sample's middle, which converts back to exactly that sample.
double time_of(std::size_t sample, std::uint32_t sample_rate) {
  return (static_cast<double>(sample) + 0.5) / static_cast<double>(sample_rate);
}

// Both channels of one song at the render's rate.
struct Song {
  std::span<const float> left;
  std::span<const float> right;
  std::size_t frames() const { return left.size(); }
};

// The gain that brings a song of this loudness to the target without a
// sample of its two channels (peak: the larger of their peaks) above the
// ceiling; 1 for a song quieter than kQuietestGained.
float loudness_gain(double loudness, float peak) {
  if (loudness < kQuietestGained) return 1.0f;
  double gain = std::pow(10.0, (kTargetLoudness - loudness) / 20.0);
  const double limit = peak > 0.0f ? kPeakCeiling / peak : 1.0;
  return static_cast<float>(std::min(gain, limit));
}

// The gain of audio, from its measures when given.
float loudness_gain(const AudioData& audio, const SongMeasures* measures) {
  if (measures != nullptr) return loudness_gain(measures->loudness, measures->peak);
  return loudness_gain(normalize::measure_loudness(audio.mono).loudness,
                       std::max(normalize::peak_of(audio.left), normalize::peak_of(audio.right)));
}

// [from, to) of both channels times gain; zeros past their ends.
StereoBuffer gained_part(const Song& song, std::size_t from, std::size_t to, float gain) {
  StereoBuffer out{mixing::sample_buffer(to - from), mixing::sample_buffer(to - from)};
  for (auto [src, dst] : {std::pair{song.left, &out.left}, std::pair{song.right, &out.right}}) {
    const std::size_t begin = std::min(from, src.size());
    const std::size_t end = std::max(begin, std::min(to, src.size()));
    std::transform(src.begin() + static_cast<std::ptrdiff_t>(begin), src.begin() + static_cast<std::ptrdiff_t>(end),
                   dst->begin(), [gain](float v) { return v * gain; });
  }
  return out;
}

// Samples [from, to) of the song played ratio times as fast and gained:
// the same samples as in the whole stretched song, made from the input
// under them (time_stretch_stereo_part); zeros past its end.
StereoBuffer stretched_part(const Song& song, std::size_t from, std::size_t to, float gain, double ratio,
                            std::uint32_t sample_rate) {
  StereoBuffer out;
  // The ratio is positive and the rate is not 0, so the stretch is made.
  if (auto part = time_stretch::time_stretch_stereo_part(song.left, song.right, sample_rate, ratio, from, to)) {
    out = std::move(*part);
  }
  for (auto* channel : {&out.left, &out.right}) {
    channel->resize(to - from, 0.0f);
    for (float& v : *channel) v *= gain;
  }
  return out;
}

// How the render is to read B: its frames at the render's rate (stretched
// when ratio is set), its gain.
struct SongB {
  Song song;
  float gain = 1.0f;
  std::optional<double> ratio;  // the speed ratio B plays at, when stretched
  std::size_t frames() const {
    return ratio ? static_cast<std::size_t>(std::llround(static_cast<double>(song.frames()) / *ratio)) : song.frames();
  }
  StereoBuffer part(std::size_t from, std::size_t to, std::uint32_t sample_rate) const {
    return ratio ? stretched_part(song, from, to, gain, *ratio, sample_rate) : gained_part(song, from, to, gain);
  }
};

// The longest fade, in seconds, that the renderer makes of a requested
// fade_secs: its 2 … 30 s clamp, the most for a length that is not a
// number.
double fade_heard(double fade_secs) {
  return fade_secs == fade_secs ? std::clamp(fade_secs, crossfade::kMinFadeSecs, crossfade::kMaxFadeSecs)
                                : crossfade::kMaxFadeSecs;
}

// The same in samples, one to spare.
std::size_t fade_bound(double fade_secs, std::uint32_t sample_rate) {
  return platform::time_to_sample(fade_heard(fade_secs), sample_rate) + 1;
}

// The samples each song's part must hold around the exit (in A) and the
// entry (in B): the longest fade (fade samples) and max_lead on the far
// side, and as far before and after as the stems' shifts move their fades.
struct Window {
  std::size_t a_from = 0, a_to = 0;  // in A
  std::size_t b_from = 0, b_to = 0;  // in B as the render reads it
};

Window window(std::size_t exit_at, std::size_t entry_at, std::size_t a_frames, std::size_t b_frames,
              std::optional<std::size_t> max_lead, std::size_t back, std::size_t forward, std::size_t longest_fade) {
  const std::size_t after = saturating_add(saturating_add(forward, longest_fade), max_lead.value_or(0));
  Window w;
  const std::size_t first_exit = exit_at - std::min(exit_at, back);
  w.a_from = std::min(max_lead ? first_exit - std::min(first_exit, *max_lead) : 0, a_frames);
  w.a_to = std::max(w.a_from, std::min(a_frames, saturating_add(exit_at, saturating_add(forward, longest_fade))));
  w.b_from = std::min(entry_at - std::min(entry_at, back), b_frames);
  w.b_to = std::max(w.b_from, max_lead ? std::min(b_frames, saturating_add(entry_at, after)) : b_frames);
  return w;
}

// Where a song's beats lie: first + k × period, from its grid when it has
// one with beats, else from 0 s at its analysed tempo.
struct Beats {
  double first = 0.0;
  double period = 0.0;  // seconds; not positive for a song whose beats are unknown
  bool grid = false;
};

Beats beats_of(const SongAnalysis& song) {
  if (song.beat_grid && !song.beat_grid->beats.empty()) {
    return {song.beat_grid->first_beat, song.beat_grid->beat_period, true};
  }
  return {0.0, 60.0 / song.bpm, false};
}

// B's beats as they are counted against A's when B plays at its octave:
// every second one at double time, each split in two at half time, from
// B's first beat on, so that the bars so counted start on B's downbeats.
Beats beats_against_a(Beats b, const TempoMatch& match) {
  b.period *= match.b_beats_per_a_beat;
  return b;
}

// secs moved to the nearest of the beats (halves away from zero); as it is
// when the period is not positive.
double snap_to(const Beats& beats, double secs) {
  if (!(beats.period > 0.0)) return secs;
  return beats.first + beats.period * std::round((secs - beats.first) / beats.period);
}

// x's place in a span of `unit` seconds that starts at `first`, as a
// fraction 0 ≤ f < 1 of it.
double place_in(double x, double first, double unit) {
  const double f = (x - first) / unit;
  const double place = f - std::floor(f);
  return place < 1.0 ? place : 0.0;
}

// The entry moved to the exit's place in A's bar (when both songs have a
// grid with beats) or in A's beat (else), the places compared as fractions
// of each song's own bar or beat and the difference taken in B's, by the
// shorter way round.  An entry so moved before B's start moves on by one
// of B's bars (or beats) instead, so that it keeps its place.  With a grid
// on both sides, one without beats leaves the entry as it is.
double align_entry(const SongAnalysis& a, const SongAnalysis& b, const Beats& beats_a, const Beats& beats_b,
                   double exit, double entry) {
  const bool bars = a.beat_grid && b.beat_grid;
  if (bars && !(beats_a.grid && beats_b.grid)) return entry;
  const double unit_a = bars ? 4.0 * beats_a.period : beats_a.period;
  const double unit_b = bars ? 4.0 * beats_b.period : beats_b.period;
  if (!(unit_a > 0.0) || !(unit_b > 0.0)) return entry;
  double delta = place_in(exit, beats_a.first, unit_a) - place_in(entry, beats_b.first, unit_b);
  if (delta >= 0.5) {
    delta -= 1.0;
  } else if (delta < -0.5) {
    delta += 1.0;
  }
  double aligned = entry + delta * unit_b;
  if (aligned < 0.0) aligned += unit_b * std::ceil(-aligned / unit_b);
  return aligned;
}

// A's phrase boundary nearest to exit + fade within max(fade ÷ 2, 8
// beats) of it, among those that `admits` (given the boundary's time);
// the earlier in the list on a tie.  None without A's grid, phrases or a
// positive fade.
template <class Admits>
const beat_grid::PhraseBoundary* boundary_near_fade_end(const SongAnalysis& a, double exit, double fade,
                                                        Admits admits) {
  if (!a.beat_grid || a.phrases.empty() || !(fade > 0.0) || !(a.beat_grid->beat_period > 0.0)) return nullptr;
  const double target = exit + fade;
  const double reach = std::max(fade / 2.0, kAnchorBeats * a.beat_grid->beat_period);
  const beat_grid::PhraseBoundary* best = nullptr;
  for (const auto& p : a.phrases) {
    if (admits(p.time_secs) && std::abs(p.time_secs - target) <= reach &&
        (best == nullptr || std::abs(p.time_secs - target) < std::abs(best->time_secs - target))) {
      best = &p;
    }
  }
  return best;
}

// The fade length that ends the fade on A's phrase boundary nearest to
// exit + fade, so that B has taken over as A's next phrase begins: among
// the boundaries at least kShortestAnchoredFade and at most the longest
// fade after the exit, the nearest (boundary_near_fade_end).  The fade as
// it is when no boundary qualifies.
double anchored_fade(const SongAnalysis& a, double exit, double fade) {
  const auto* best = boundary_near_fade_end(a, exit, fade, [exit](double t) {
    return t - exit >= kShortestAnchoredFade && t - exit <= crossfade::kMaxFadeSecs;
  });
  return best != nullptr ? best->time_secs - exit : fade;
}

// The exit that ends a cut-over of `fade` seconds, whose length is fixed,
// on A's phrase boundary nearest to exit + fade (boundary_near_fade_end):
// the boundary − fade, not before A's start.  Nothing when no boundary
// qualifies.
std::optional<double> anchored_cut_exit(const SongAnalysis& a, double exit, double fade) {
  const auto* best = boundary_near_fade_end(a, exit, fade, [fade](double t) { return t - fade >= 0.0; });
  if (best == nullptr) return std::nullopt;
  return best->time_secs - fade;
}

// An exit in A and an entry in B, in seconds of their songs' own files.
struct Points {
  double exit = 0.0;
  double entry = 0.0;
};

// The points before any snapping: the config's preferred ones, else the
// best option's, else A's last fade and B's start.
Points chosen_points(const SongAnalysis& a, const CrossfadeConfig& config,
                     const std::vector<TransitionOption>& options) {
  const double exit = config.preferred_exit_time ? *config.preferred_exit_time
                      : !options.empty()         ? options.front().exit_time
                                                 : std::max(a.audio->duration_secs() - config.fade_secs, 0.0);
  const double entry = config.preferred_entry_time ? *config.preferred_entry_time
                       : !options.empty()          ? options.front().entry_time
                                                   : 0.0;
  return {exit, entry};
}

// Both songs' audio at one rate: the higher.
std::pair<SharedAudio, SharedAudio> at_one_rate(const SongAnalysis& a, const SongAnalysis& b) {
  SharedAudio audio_a = a.audio;
  SharedAudio audio_b = b.audio;
  if (audio_a->sample_rate != audio_b->sample_rate) {
    const std::uint32_t rate = std::max(audio_a->sample_rate, audio_b->sample_rate);
    if (audio_a->sample_rate != rate) audio_a = std::make_shared<const AudioData>(audio_a->resample(rate));
    if (audio_b->sample_rate != rate) audio_b = std::make_shared<const AudioData>(audio_b->resample(rate));
  }
  return {std::move(audio_a), std::move(audio_b)};
}

// The exit as given, and the entry moved to its place in the bar (or
// beat) and, with beat_snap, onto B's beat so counted (beats_against_a).
Points entry_for_exit(const SongAnalysis& a, const SongAnalysis& b, const TempoMatch& match, bool beat_snap,
                      double exit, double entry) {
  const Beats beats_b = beats_against_a(beats_of(b), match);
  const double aligned = align_entry(a, b, beats_of(a), beats_b, exit, entry);
  return {exit, beat_snap ? snap_to(beats_b, aligned) : aligned};
}

// The points as the render uses them: the exit (snapped onto one of A's
// beats), and the entry moved to the exit's place in the bar (or beat)
// and so onto the matching beat of B; snapped onto B's beats as well only
// for the rounding (or where the bars cannot be compared).  B's beats are
// counted at its octave of A's (beats_against_a).  Both are times in
// their songs' own files, on their own grids.
Points used_points(const SongAnalysis& a, const SongAnalysis& b, const TempoMatch& match, bool beat_snap,
                   const Points& chosen) {
  const double exit_used = beat_snap ? snap_to(beats_of(a), chosen.exit) : chosen.exit;
  return entry_for_exit(a, b, match, beat_snap, exit_used, chosen.entry);
}

// B plays at its speed ratio unless its beats, played as they are, would
// stay within kMostDriftSecs of A's over all that is heard of B (the fade
// and the tail): B's beat t seconds after the entry lies t × (1 − 1 ÷
// ratio) from A's.  A is never stretched.
std::optional<double> stretch_of_b(const TempoMatch& match, const CrossfadeConfig& render, const AudioData& audio_b,
                                   double entry_used) {
  const double ratio = match.speed_ratio;
  const double tail_heard = render.max_lead_secs ? *render.max_lead_secs : audio_b.duration_secs() - entry_used;
  const double heard = fade_heard(render.fade_secs) + std::max(tail_heard, 0.0);
  if (heard * std::abs(1.0 - 1.0 / ratio) > kMostDriftSecs) return ratio;
  return std::nullopt;
}

// The render of the two songs themselves.  The renderer gains A and an
// unstretched B as it reads them; only a stretched B is made first, and
// only the part that the render reads.
CrossfadeResult render_songs(const Song& song_a, float gain_a, const SongB& song_b, float gain_b,
                             const CrossfadeConfig& render, std::size_t exit_at, std::size_t entry_at,
                             std::uint32_t sample_rate) {
  CrossfadeConfig plain = render;
  plain.beat_snap = false;  // the points come snapped
  if (song_b.ratio) {
    const std::optional<std::size_t> max_lead =
        render.max_lead_secs ? std::optional(platform::time_to_sample(*render.max_lead_secs, sample_rate))
                             : std::nullopt;
    const Window w = window(exit_at, entry_at, song_a.frames(), song_b.frames(), max_lead, 0, 0,
                            fade_bound(render.fade_secs, sample_rate));
    const StereoBuffer part_b = song_b.part(w.b_from, w.b_to, sample_rate);
    return crossfade::crossfade_stereo(
        song_a.left, song_a.right, part_b.left, part_b.right, time_of(exit_at, sample_rate),
        time_of(entry_at - std::min(entry_at, w.b_from), sample_rate), plain, sample_rate, {gain_a, 1.0f});
  }
  return crossfade::crossfade_stereo(song_a.left, song_a.right, song_b.song.left, song_b.song.right,
                                     time_of(exit_at, sample_rate), time_of(entry_at, sample_rate), plain, sample_rate,
                                     {gain_a, gain_b});
}

// Where the fade sums the two songs past full scale, the limiter takes the
// peaks back (mono follows); a transition within it is left as it is.
void limit_result(CrossfadeResult& result, std::uint32_t sample_rate) {
  const limiter::Changed changed = limiter::limit_peaks(result.left, result.right, sample_rate);
  for (std::size_t i = changed.from; i < changed.to && i < result.mono.size(); ++i) {
    result.mono[i] = (result.left[i] + result.right[i]) * 0.5f;
  }
}

// The stem-aware render, or nothing when either song's stems cannot be
// had or loaded, or the stem renderer refuses them.
std::optional<CrossfadeResult> try_stem_aware_crossfade(const SongAnalysis& a, const SongAnalysis& b, float gain_a,
                                                        const SongB& song_b, const CrossfadeConfig& config,
                                                        const crossfade::StemEnvelopes& envelopes, std::size_t exit_at,
                                                        std::size_t entry_at, std::uint32_t sample_rate) {
  const auto paths_a = demucs::try_separate_to_stems(*a.source_path);
  if (!paths_a) return std::nullopt;
  const auto paths_b = demucs::try_separate_to_stems(*b.source_path);
  if (!paths_b) return std::nullopt;
  const auto stems_a = crossfade::load_stems(*paths_a, sample_rate);
  if (!stems_a) return std::nullopt;
  const auto stems_b = crossfade::load_stems(*paths_b, sample_rate);
  if (!stems_b) return std::nullopt;

  // How far the stems' shifts move their fades from the common points,
  // and the longest of their fades.
  double earliest = 0.0;
  double latest = 0.0;
  std::size_t longest_fade = 0;
  for (const auto* e : {&envelopes.drums, &envelopes.bass, &envelopes.vocals, &envelopes.other}) {
    const double shift = config.fade_secs * e->delay_frac;
    if (shift == shift) {
      earliest = std::min(earliest, shift);
      latest = std::max(latest, shift);
    }
    longest_fade = std::max(longest_fade, fade_bound(config.fade_secs * e->duration_scale, sample_rate));
  }
  const std::size_t back = platform::time_to_sample(-earliest, sample_rate) + 1;
  const std::size_t forward = platform::time_to_sample(latest, sample_rate) + 1;
  const std::optional<std::size_t> max_lead =
      config.max_lead_secs ? std::optional(platform::time_to_sample(*config.max_lead_secs, sample_rate)) : std::nullopt;

  // One window for all four, so that they keep one timeline (the stems of
  // a song are as long as the song).
  SongB drums_b = song_b;
  drums_b.song = Song{(*stems_b)[0].left, (*stems_b)[0].right};
  const Window w =
      window(exit_at, entry_at, (*stems_a)[0].left.size(), drums_b.frames(), max_lead, back, forward, longest_fade);
  std::vector<StereoBuffer> parts_a;
  std::vector<StereoBuffer> parts_b;
  for (std::size_t k = 0; k < stems_a->size(); ++k) {
    parts_a.push_back(gained_part(Song{(*stems_a)[k].left, (*stems_a)[k].right}, w.a_from, w.a_to, gain_a));
  }
  for (std::size_t k = 0; k < stems_b->size(); ++k) {
    SongB stem_b = song_b;
    stem_b.song = Song{(*stems_b)[k].left, (*stems_b)[k].right};
    parts_b.push_back(stem_b.part(w.b_from, w.b_to, sample_rate));
  }
  CrossfadeConfig stem_config = config;
  stem_config.beat_snap = false;  // the points come snapped
  auto result = crossfade::crossfade_stems_stereo(parts_a, parts_b, envelopes, stem_config, sample_rate,
                                                  time_of(exit_at - w.a_from, sample_rate),
                                                  time_of(entry_at - std::min(entry_at, w.b_from), sample_rate));
  if (!result) return std::nullopt;
  return std::move(*result);
}

}  // namespace

std::vector<TransitionOption> find_transition_options_with_profile(const SongAnalysis& a, const SongAnalysis& b,
                                                                   std::size_t n, const DjStyleProfile* profile,
                                                                   const GivenMeasures& measures,
                                                                   const TransitionRoom& room) {
  const std::size_t max_pairs =
      n > std::numeric_limits<std::size_t>::max() / 2 ? std::numeric_limits<std::size_t>::max() : 2 * n;
  const auto pairs = candidates::find_candidate_pairs(a.zones, b.zones, a.bpm, b.bpm, a.key, b.key, max_pairs);
  const scorer::SongInput in_a = scorer_input(a, measures.a);
  const scorer::SongInput in_b = scorer_input(b, measures.b);
  auto scored =
      scorer::score_candidates_with_weights(pairs, in_a, in_b, profile != nullptr ? profile->weights : kDefaultWeights);
  if (!scored.empty() && (room.a_secs > 0.0 || room.b_secs > 0.0)) {
    // A pair that runs out of music before the render does goes last.
    const auto end_of = [](const SongAnalysis& song, const SongMeasures* m) {
      if (m != nullptr) return m->audible_end;
      return audible_end(*song.audio,
                         std::max(normalize::peak_of(song.audio->left), normalize::peak_of(song.audio->right)));
    };
    const double end_a = end_of(a, measures.a);
    const double end_b = end_of(b, measures.b);
    const double speed_b = tempo_match(a.bpm, b.bpm).speed_ratio;
    std::stable_partition(scored.begin(), scored.end(), [&](const scorer::ScoredTransition& t) {
      return end_a - t.pair.zone_a.start >= room.a_secs && (end_b - t.pair.zone_b.start) / speed_b >= room.b_secs;
    });
  }
  std::vector<TransitionOption> options;
  for (std::size_t i = 0; i < scored.size() && i < n; ++i) {
    options.push_back({scored[i].pair.zone_a.start, scored[i].pair.zone_b.start, i + 1, scored[i]});
  }
  return options;
}

CrossfadeResult find_transition(const SongAnalysis& a, const SongAnalysis& b, const CrossfadeConfig& config,
                                const GivenMeasures& measures) {
  return find_transition_with_progress_inner(a, b, config, ProgressReporter(), nullptr, measures);
}

CrossfadeResult find_transition_with_profile(const SongAnalysis& a, const SongAnalysis& b,
                                             const CrossfadeConfig& config, const DjStyleProfile& profile,
                                             const GivenMeasures& measures) {
  CrossfadeConfig c = config;
  if (profile.preferred_eq) c.eq = *profile.preferred_eq;
  c.fade_secs = dj_profile::fade_range_clamp(c.fade_secs, profile.fade_secs_range);
  c.stem_aware = profile.stem_aware;
  c.phrase_anchor = profile.phrase_anchor;
  return find_transition_with_progress_inner(a, b, c, ProgressReporter(), &profile, measures);
}

CrossfadeResult find_transition_with_progress_inner(const SongAnalysis& a, const SongAnalysis& b,
                                                    const CrossfadeConfig& config, const ProgressReporter& progress,
                                                    const DjStyleProfile* profile, const GivenMeasures& measures) {
  // B plays at its octave of A's tempo; when none is within reach of a
  // stretch that goes unheard, a DJ does not beat-match at all but cuts
  // over quickly: B at its own speed, the shortest fade.
  const TempoMatch match = tempo_match(a.bpm, b.bpm);
  CrossfadeConfig render = config;
  render.bpm_a = a.bpm;
  render.bpm_b = b.bpm;
  if (!match.in_reach) render.fade_secs = crossfade::kMinFadeSecs;

  progress.report(AnalysisStage::ScoringTransitions, 0.0);
  // The best options leave A's music for the fade and B's for the fade and
  // the tail.
  const double fade = fade_heard(render.fade_secs);
  const TransitionRoom room{fade, fade + std::max(render.max_lead_secs.value_or(0.0), 0.0)};
  const auto options = find_transition_options_with_profile(a, b, kRenderOptions, profile, measures, room);
  progress.report(AnalysisStage::ScoringTransitions, 1.0);

  const Points chosen = chosen_points(a, config, options);
  const auto [audio_a, audio_b] = at_one_rate(a, b);
  const std::uint32_t sample_rate = audio_a->sample_rate;

  progress.report(AnalysisStage::NormalizingLoudness, 0.0);
  // A song brought to the other's rate is measured anew at that rate.
  const float gain_a = loudness_gain(*audio_a, audio_a == a.audio ? measures.a : nullptr);
  const float gain_b = loudness_gain(*audio_b, audio_b == b.audio ? measures.b : nullptr);
  progress.report(AnalysisStage::NormalizingLoudness, 1.0);

  Points used = used_points(a, b, match, config.beat_snap, chosen);
  if (render.phrase_anchor && match.in_reach) {
    render.fade_secs = anchored_fade(a, used.exit, render.fade_secs);
  } else if (render.phrase_anchor) {
    // A cut-over keeps its length: the anchor moves it instead, to end on
    // A's phrase boundary, and the entry follows the exit.
    if (const auto exit = anchored_cut_exit(a, used.exit, render.fade_secs)) {
      used = entry_for_exit(a, b, match, config.beat_snap, *exit, chosen.entry);
    }
  }
  const Song song_a{audio_a->left, audio_a->right};
  const SongB song_b{Song{audio_b->left, audio_b->right}, gain_b, stretch_of_b(match, render, *audio_b, used.entry)};

  progress.report(AnalysisStage::GeneratingCrossfade, 0.0);
  // The entry is carried onto B as it plays: a time t of B's file lies at
  // t ÷ ratio in the stretch.
  const double entry_played = song_b.ratio ? used.entry / *song_b.ratio : used.entry;
  const std::size_t exit_at = platform::time_to_sample(used.exit, sample_rate);
  const std::size_t entry_at = platform::time_to_sample(entry_played, sample_rate);

  std::optional<CrossfadeResult> result;
  if (render.stem_aware && a.source_path && b.source_path) {
    const auto envelopes =
        profile != nullptr && profile->stem_envelopes ? *profile->stem_envelopes : crossfade::kDefaultStemEnvelopes;
    result = try_stem_aware_crossfade(a, b, gain_a, song_b, render, envelopes, exit_at, entry_at, sample_rate);
  }
  if (!result) result = render_songs(song_a, gain_a, song_b, gain_b, render, exit_at, entry_at, sample_rate);
  result->exit_time = used.exit;
  result->entry_time = used.entry;
  limit_result(*result, sample_rate);
  progress.report(AnalysisStage::GeneratingCrossfade, 1.0);
  return std::move(*result);
}

}  // namespace engine
