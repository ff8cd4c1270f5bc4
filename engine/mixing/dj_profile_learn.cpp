#include "engine/mixing/dj_profile_learn.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/decoder.h"
#include "engine/analysis/phrases.h"
#include "engine/mixing/bar_contrast.h"
#include "engine/mixing/bar_stats.h"
#include "engine/mixing/handover.h"
#include "platform/sample_time.h"

namespace engine::dj_profile_learn {
namespace {

// The fade estimate (see the header): its window half-width, block, the
// level's smoothing (about a bar of drums), the stretch at each end of the
// window that gives the songs' own level, the share of that level below
// which the mix dips, the share of a fade with squared gains that dips, the
// fallback and the clamp.
constexpr double kFadeHalfWindowSecs = 15.0;
constexpr double kFadeBlockSecs = 0.1;
constexpr std::size_t kFadeMinBlocks = 4;
constexpr double kFadeSmoothSecs = 2.0;
constexpr double kFadeReferenceSecs = 4.0;
constexpr double kFadeDipLevel = 0.85;
constexpr double kFadeDipShare = 0.84;
constexpr double kFadeFallbackSecs = 6.0;
constexpr double kFadeMinSecs = 2.0;
constexpr double kFadeMaxSecs = 45.0;
// The spectral readings' half-window: wide enough that a 24 s fade leaves
// each song's own 8 s, and a little more, at its ends, and that holds the
// bar contrast's 16 s of offsets and a bar of the slowest tempo; its bars
// are four beats.
constexpr double kShareHalfWindowSecs = 26.0;
constexpr double kBeatsPerBar = 4.0;
// The bars repeated beyond the reach of a marker's fade: a phrase.
constexpr std::int64_t kTileBars = 4;
// The energy shape's half-window and block, seconds, and the slope that
// counts as falling or rising.
constexpr double kEnergyHalfWindowSecs = 6.0;
constexpr double kEnergyBlockSecs = 0.5;
constexpr double kSlopeThreshold = 0.001;
// Closer than these counts as on a downbeat, on a phrase boundary.
constexpr double kDownbeatNearSecs = 0.2;
constexpr double kPhraseNearSecs = 0.8;
constexpr double kNoDistance = 99.0;
// The learnt fade range's floor and the least width it keeps.
constexpr double kRangeFloorSecs = 1.5;
constexpr double kRangeMinWidthSecs = 1.0;

// [max(i − half, 0), min(i + half, size)) in samples: never underflows nor
// overflows; empty when i lies half or more past the end.
struct Window {
  std::size_t start, end;
};

Window window_around(std::size_t i, std::size_t half, std::size_t size) {
  const std::size_t end = i < size && half < size - i ? i + half : size;
  const std::size_t start = i > half ? i - half : 0;
  return {std::min(start, end), end};
}

// The RMS of each whole block of `block` samples from the window's start,
// the squares summed in 64-bit floats.  block > 0.
std::vector<double> block_rms(std::span<const float> window, std::size_t block) {
  std::vector<double> rms;
  rms.reserve(window.size() / block);
  for (std::size_t from = 0; window.size() - from >= block; from += block) {
    double sum = 0.0;
    for (const float x : window.subspan(from, block)) sum += static_cast<double>(x) * x;
    rms.push_back(std::sqrt(sum / static_cast<double>(block)));
  }
  return rms;
}

// The smallest |t − time| over times; infinity for none.
double nearest(double t, const std::vector<double>& times) {
  double best = std::numeric_limits<double>::infinity();
  for (const double x : times) best = std::min(best, std::abs(x - t));
  return best;
}

double finite_or_none(double distance) { return std::isfinite(distance) ? distance : kNoDistance; }

// value printed with `decimals` digits after the point, rounded to nearest.
std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::string percent(double share) { return fixed(100.0 * share, 0) + "%"; }

// The window the spectral witnesses read around a marker, [from, to) in
// samples of the mix (from below 0 lying before its start), and the
// stretch [start, end) within it that holds the mix as recorded.
struct Reach {
  std::int64_t from, to;
  std::size_t start, end;
};

// Where another marker lies within twice kShareHalfWindowSecs of this one,
// the fade cannot reach past the middle between the two, where the mix
// holds the other handover; centred on its marker, it reaches no further
// on the other side either.  The window around it is cut that far from the
// marker on both sides (where the mix's end does not cut it first).  None
// when no other marker lies that near, or the marker lies outside the mix.
std::optional<Reach> reach_among(std::size_t size, std::uint32_t sample_rate, double time_secs,
                                 std::span<const double> marker_times) {
  const auto half = static_cast<std::int64_t>(platform::saturating_index(kShareHalfWindowSecs * sample_rate));
  const std::size_t marker = platform::time_to_sample(time_secs, sample_rate);
  if (marker >= size) return std::nullopt;
  double reach_secs = kShareHalfWindowSecs;
  for (const double t : marker_times) {
    if (t != time_secs && std::abs(t - time_secs) < 2.0 * reach_secs) reach_secs = 0.5 * std::abs(t - time_secs);
  }
  const std::size_t reach = platform::time_to_sample(reach_secs, sample_rate);
  if (!(reach_secs < kShareHalfWindowSecs) || reach == 0) return std::nullopt;
  const Window share = window_around(marker, static_cast<std::size_t>(half), size);
  const auto m = static_cast<std::int64_t>(marker);
  Reach r{static_cast<std::int64_t>(share.start), static_cast<std::int64_t>(share.end), share.start, share.end};
  if (marker > reach && marker - reach > share.start) {
    r.start = marker - reach;
    r.from = m - half;
  }
  if (size - marker > reach && marker + reach < share.end) {
    r.end = marker + reach;
    r.to = m + half;
  }
  if (r.start == share.start && r.end == share.end) return std::nullopt;
  return r;
}

// The samples [reach.from, reach.to) of mono, those outside the stretch
// [reach.start, reach.end) replaced by the bars inside it nearest them,
// repeated: the song as it plays nearest the fade, where the mix holds
// another handover.  The bars repeated are the kTileBars (a phrase, so that
// a loop of chords comes round whole) of the tempo heard in the stretch
// that lie nearest the cut, or what the stretch holds on that side of the
// marker when that is shorter, at least one bar.
std::vector<float> tiled_window(std::span<const float> mono, std::uint32_t sample_rate, std::size_t marker,
                                const Reach& reach) {
  const double rate = static_cast<double>(sample_rate);
  const auto lo = static_cast<std::int64_t>(reach.start);
  const auto hi = static_cast<std::int64_t>(reach.end);
  const auto m = static_cast<std::int64_t>(marker);
  const double bpm = bpm::detect_bpm(mono.subspan(reach.start, reach.end - reach.start), sample_rate).bpm;
  const std::int64_t bar = std::max<std::int64_t>(1, std::llround(kBeatsPerBar * 60.0 / bpm * rate));
  const auto period = [&](std::int64_t side) {
    return std::min(hi - lo, bar * std::clamp<std::int64_t>(side / bar, 1, kTileBars));
  };
  const std::int64_t before = period(m - lo);
  const std::int64_t after = period(hi - m);
  std::vector<float> out(static_cast<std::size_t>(reach.to - reach.from));
  for (std::int64_t p = reach.from; p < reach.to; ++p) {
    std::int64_t q = p;
    if (q < lo) q = lo + (before - (lo - q) % before) % before;
    if (q >= hi) q = hi - after + (q - hi) % after;
    out[static_cast<std::size_t>(p - reach.from)] = mono[static_cast<std::size_t>(q)];
  }
  return out;
}

}  // namespace

// Each kind's fixed text, in LearnErrorKind order; the detail follows it.
constexpr std::array<std::string_view, 2> kLearnTexts = {
    "need at least 2 transition markers",
    "decode failed: ",
};

std::string error_text(LearnErrorKind kind, const std::string& detail) {
  return platform::prefixed_text(kLearnTexts, kind, detail);
}

double slope(std::span<const float> window, std::size_t block) {
  if (block == 0 || window.size() / 3 < block) return 0.0;
  const std::vector<double> rms = block_rms(window, block);
  return (rms.back() - rms.front()) / static_cast<double>(rms.size());
}

double estimate_fade_secs(std::span<const float> mono, std::uint32_t sample_rate, double time_secs) {
  return estimate_fade_secs_among(mono, sample_rate, time_secs, {});
}

double estimate_fade_secs_among(std::span<const float> whole, std::uint32_t sample_rate, double time_secs,
                                std::span<const double> marker_times) {
  const double rate = static_cast<double>(sample_rate);
  const std::size_t block = platform::saturating_index(kFadeBlockSecs * rate);
  std::size_t marker = platform::time_to_sample(time_secs, sample_rate);
  {
    const Window w = window_around(marker, platform::saturating_index(kFadeHalfWindowSecs * rate), whole.size());
    if (block == 0 || (w.end - w.start) / block < kFadeMinBlocks) return kFadeFallbackSecs;
  }
  // A fade reaches no further than the middle between its marker and the
  // next one on either side; beyond that the mix plays another handover,
  // which would read as part of this one.  The witnesses read the songs
  // there as they play nearest the cut, repeated bar by bar.
  std::vector<float> reachable;
  std::span<const float> mono = whole;
  if (const auto reach = reach_among(whole.size(), sample_rate, time_secs, marker_times)) {
    reachable = tiled_window(whole, sample_rate, marker, *reach);
    marker = static_cast<std::size_t>(static_cast<std::int64_t>(marker) - reach->from);
    mono = reachable;
  }
  const Window w = window_around(marker, platform::saturating_index(kFadeHalfWindowSecs * rate), mono.size());
  if ((w.end - w.start) / block < kFadeMinBlocks) return kFadeFallbackSecs;

  // Which witness wins.  The spectra at the window's ends, where they
  // rebuild the mix around the marker (songs that hold their sound through
  // the window), say where the fade lies along its whole course, a cut
  // reading as the floor.  Where the songs change inside the window, the
  // contrast between the bars on either side of the marker, over bars of
  // the tempo heard there, says it from the bars nearest the fade.  Both
  // give way where the mix dips deep at the marker or one sound plays
  // throughout; the level cannot read a beat-matched fade of equally loud
  // songs, which hardly dips.
  const Window share = window_around(marker, platform::saturating_index(kShareHalfWindowSecs * rate), mono.size());
  const std::span<const float> around = mono.subspan(share.start, share.end - share.start);
  const std::size_t in_around = std::clamp(marker, share.start, share.end) - share.start;
  // Where the window was cut, its ends hold bars of the mix repeated, which
  // rebuild the mix around the marker by construction: the spectra's test
  // of their premise proves nothing there, and the contrast, read from the
  // bars nearest the fade, goes first.
  const bool cut = !reachable.empty();
  std::optional<double> secs = cut ? std::nullopt : spectral_fade_secs(around, sample_rate, in_around);
  // The contrast's reading where the mix dipped deep at the marker: the
  // level's to confirm.
  std::optional<double> dipped;
  if (!secs) {
    const double bar_secs = kBeatsPerBar * 60.0 / bpm::detect_bpm(around, sample_rate).bpm;
    if (const auto contrast = bar_contrast_fade_secs(around, sample_rate, in_around, bar_secs)) {
      (contrast->both_faders_down ? dipped : secs) = contrast->secs;
    }
  }
  if (!secs && cut) secs = spectral_fade_secs(around, sample_rate, in_around);
  if (secs) return std::clamp(*secs, kFadeMinSecs, kFadeMaxSecs);

  // The level wins where both faders go down (a fade through silence, gains
  // that dip deep) and where the spectra cannot part the songs (one sound
  // throughout).  The level of each block, averaged in power over
  // kFadeSmoothSecs.
  std::vector<double> level = block_rms(mono.subspan(w.start, w.end - w.start), block);
  const std::size_t count = level.size();
  for (double& x : level) x *= x;
  level = moving_mean(level, static_cast<std::size_t>(0.5 * kFadeSmoothSecs / kFadeBlockSecs));
  for (double& x : level) x = std::sqrt(x);

  const std::size_t reference =
      std::max<std::size_t>(1, std::min(static_cast<std::size_t>(kFadeReferenceSecs / kFadeBlockSecs), count / 4));
  // The outgoing song's own level bounds the dip before the marker, the
  // incoming one's after it, so that songs of unlike loudness read alike.
  const double out_dip = kFadeDipLevel * median_of(std::span(level).first(reference));
  const double in_dip = kFadeDipLevel * median_of(std::span(level).last(reference));
  const std::size_t at = std::min((std::clamp(marker, w.start, w.end) - w.start) / block, count - 1);
  // No dip at the marker: nothing fades there, unless the contrast saw two
  // songs part around it, whose level the window's ends misjudge (songs
  // that grow louder or quieter over the window): its reading stands.
  if (!(level[at] < std::min(out_dip, in_dip))) {
    return dipped ? std::clamp(*dipped, kFadeMinSecs, kFadeMaxSecs) : kFadeMinSecs;
  }
  std::size_t first = at, last = at;
  while (first > 0 && level[first - 1] < out_dip) --first;
  while (last + 1 < count && level[last + 1] < in_dip) ++last;
  // The marker lies in the fade's middle, so a fader dip spreads alike on
  // both sides of it; a run longer on one side holds the song's own quieter
  // bars next to the fade there (a breakdown's end, a sparse intro), which
  // the shorter side does not.
  const std::size_t side = std::min(at - first, last - at);
  const double dip_secs = static_cast<double>(2 * side + 1) * kFadeBlockSecs;
  return std::clamp(dip_secs / kFadeDipShare, kFadeMinSecs, kFadeMaxSecs);
}

bool energy_falling_then_rising(std::span<const float> mono, std::uint32_t sample_rate, double time_secs) {
  const double rate = static_cast<double>(sample_rate);
  const std::size_t i = platform::time_to_sample(time_secs, sample_rate);
  const Window w = window_around(i, platform::saturating_index(kEnergyHalfWindowSecs * rate), mono.size());
  const std::size_t mid = std::clamp(i, w.start, w.end);
  const std::size_t block = platform::saturating_index(kEnergyBlockSecs * rate);
  return slope(mono.subspan(w.start, mid - w.start), block) < -kSlopeThreshold &&
         slope(mono.subspan(mid, w.end - mid), block) > kSlopeThreshold;
}

std::expected<LearnedProfileResult, LearnError> learn_profile_from_mix(const std::filesystem::path& mix_path,
                                                                       std::span<const TransitionMarker> markers,
                                                                       std::string profile_id,
                                                                       std::string profile_name) {
  if (markers.size() < 2) return std::unexpected(LearnError::too_few_markers());
  auto decoded = decoder::decode_file(mix_path);
  if (!decoded) return std::unexpected(LearnError::decode_failed(decoded.error().text()));
  const std::span<const float> mono = decoded->mono;
  const std::uint32_t rate = decoded->sample_rate;

  // The tempo and the grid read one set of onset envelopes, as the song
  // analysis does.
  const bpm::OnsetBands onsets = bpm::onset_bands(mono, rate);
  const double tempo = bpm::tempo_from_bands(onsets, rate).bpm;
  const beat_grid::BeatGrid grid = beat_grid::grid_from_bands(mono, rate, tempo);
  std::vector<double> downbeats;
  for (const std::size_t index : grid.downbeats) {
    if (index < grid.beats.size()) downbeats.push_back(grid.beats[index]);
  }
  std::vector<double> boundaries;
  for (const auto& boundary : beat_grid::detect_phrases(mono, rate, grid)) boundaries.push_back(boundary.time_secs);

  std::vector<double> times;
  times.reserve(markers.size());
  for (const TransitionMarker& marker : markers) times.push_back(marker.time_secs);
  LearnedProfileResult result;
  result.fingerprints.reserve(markers.size());
  for (const TransitionMarker& marker : markers) {
    const double t = marker.time_secs;
    result.fingerprints.push_back({t, marker.track_label, estimate_fade_secs_among(mono, rate, t, times),
                                   finite_or_none(nearest(t, downbeats)), finite_or_none(nearest(t, boundaries)),
                                   energy_falling_then_rising(mono, rate, t)});
  }

  const double n = static_cast<double>(markers.size());
  double mean = 0.0;
  double on_downbeat = 0.0;
  double on_phrase = 0.0;
  double dipping = 0.0;
  for (const TransitionFingerprint& f : result.fingerprints) {
    mean += f.fade_secs;
    on_downbeat += f.distance_to_downbeat_secs < kDownbeatNearSecs ? 1.0 : 0.0;
    on_phrase += f.distance_to_phrase_secs < kPhraseNearSecs ? 1.0 : 0.0;
    dipping += f.energy_falling_into_rising ? 1.0 : 0.0;
  }
  mean /= n;
  double variance = 0.0;
  for (const TransitionFingerprint& f : result.fingerprints) variance += (f.fade_secs - mean) * (f.fade_secs - mean);
  const double stddev = std::sqrt(variance / n);
  const double d = on_downbeat / n;
  const double p = on_phrase / n;
  const double e = dipping / n;

  // bpm and key keep 0.08 each; the other six share the remaining 0.84 in
  // the proportions of their raw terms (summed in this order).
  const double beat = 0.1 + 0.2 * d;
  const double phrase = 0.08 + 0.2 * p;
  const double bar = 0.08 + 0.2 * e;
  const double k = (1.0 - 0.08 - 0.08) / (((((phrase + beat) + bar) + 0.15) + 0.12) + 0.1);
  dj_profile::DjStyleProfile& profile = result.profile;
  profile.id = std::move(profile_id);
  profile.name = std::move(profile_name);
  profile.weights = {0.08, 0.08, 0.15 * k, 0.12 * k, 0.1 * k, beat * k, phrase * k, bar * k};

  double low = mean - stddev;
  if (low <= kRangeFloorSecs) low = kRangeFloorSecs;
  double high = std::min(mean + stddev, kFadeMaxSecs);
  if (high <= low + kRangeMinWidthSecs) high = low + kRangeMinWidthSecs;
  profile.fade_secs_range = std::pair{low, high};
  profile.stem_aware = e > 0.5;
  profile.phrase_anchor = p > 0.5;
  profile.description = "Learned from a " + std::to_string(markers.size()) + "-transition mix \u00b7 mean fade " +
                        fixed(mean, 1) + "s \u00b7 " + percent(d) + " on downbeat \u00b7 " + percent(p) +
                        " phrase-anchored";

  result.notes = {"transitions analyzed: " + std::to_string(markers.size()),
                  "mean fade: " + fixed(mean, 1) + "s (stddev " + fixed(stddev, 1) + "s)", "on downbeat: " + percent(d),
                  "on phrase boundary: " + percent(p), "falling-then-rising energy: " + percent(e)};
  return result;
}

}  // namespace engine::dj_profile_learn
