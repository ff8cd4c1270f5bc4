#include "engine/mixing/bar_contrast.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

#include "engine/mixing/bar_stats.h"
#include "engine/mixing/fade_contrast.h"
#include "platform/spectral.h"

namespace engine::dj_profile_learn {
namespace {
// The frame (at least this long, a power of two, hop half of it).
constexpr double kFrameSecs = 0.05;
// Third-octave bands from 50 Hz up to 16 kHz or 0.45 of the rate.
constexpr double kLowestBandHz = 50.0;
constexpr double kHighestBandHz = 16000.0;
constexpr double kBandCeilingFraction = 0.45;
// A band counts when it holds at least this share of the loudest band's
// power (below it, rounding noise would weigh alike).
constexpr double kQuietestBand = 1e-6;
// The offsets from the marker at which bars are compared: up to kReachSecs
// (a fade of 32 s leaves its knee at 16 s), kOffsetStepSecs apart.
constexpr double kReachSecs = 16.0;
constexpr double kOffsetStepSecs = 0.25;
// The bars of steady contrast past a fitted knee that show the fade's edge
// before the offsets beyond it are left out.
constexpr double kSteadyBars = 2.0;
// A knee holds where fitting a bar more of offsets moves its reading by no
// more than this share of it, or this many bars for a short fade.
constexpr double kKneeDrift = 0.25;
constexpr double kKneeDriftBars = 0.5;
// A change beyond the fitted offsets is one song's own when the bars on one
// side change by less than half as much as those on the other.
constexpr double kOneSided = 0.5;
// The share of the contrast at the reach by which the contrast beyond it
// falls where the songs, not the fade, change the bars beyond.
constexpr double kFalling = 0.25;
// The bars compared: a whole bar of the mix's tempo evens out the beat's
// swing; half a bar sharpens the knee of a short fade and tells it from a
// cut, whose contrast is whole from the first offset on; a quarter bar (a
// beat) reads the knee of a fade under two bars.
constexpr std::array<double, 3> kBarScales = {1.0, 0.5, 0.25};
// The index in kBarScales of the beat, read for a short fade alone.
constexpr std::size_t kBeatScale = 2;
// Below this many bars a fade's contrast is read over the beats alone.
constexpr double kShortBars = 2.0;
// The fitted fades: a cut, then lengths from kShortestFitSecs to
// kLongestFitSecs, kFitRatio apart; each band's contrast between two bars of
// one song each (its plateau) from kLowestPlateau to 1 in kPlateaus steps.
constexpr double kShortestFitSecs = 0.5;
constexpr double kLongestFitSecs = 32.0;
constexpr double kFitRatio = 1.07;
constexpr double kLowestPlateau = 0.1;
constexpr int kPlateaus = 10;
// Below this median contrast over the outer half of the offsets the two
// sides are one sound.
constexpr double kLeastContrast = 0.05;
// Below this share of the songs' power just outside the fade, the mix at
// the marker may have both faders down; from the second share on the fade
// kept the power (equal-power), halfway between the full power and the half
// that gains summing to one leave.
constexpr double kDeepDip = 0.35;
constexpr double kEqualPowerLevel = 0.75;
// Two songs at full gain play at most four times their mean power, where
// their waves add in phase: a mix over the fade's middle louder than that
// against the bars read as just outside the fade shows those bars lie in a
// quieter part of the songs, not at the fade's edge.
constexpr double kLoudestMix = 4.0;
// How far a fade that halves the power lies from the linear reading toward
// the s-curve's, in the logarithm of the length.
constexpr double kSCurveWeight = 1.0 / 3.0;

// [first, last) bins of each band for frames of n points.
std::vector<std::pair<std::size_t, std::size_t>> third_octave_bins(std::size_t n, std::uint32_t rate) {
  std::vector<std::pair<std::size_t, std::size_t>> bands;
  const double top = std::min(kHighestBandHz, kBandCeilingFraction * rate);
  const double hz_per_bin = static_cast<double>(rate) / static_cast<double>(n);
  const double sixth = std::exp2(1.0 / 6.0);
  for (double centre = kLowestBandHz; centre * sixth <= top; centre *= sixth * sixth) {
    const auto first = static_cast<std::size_t>(std::ceil(centre / sixth / hz_per_bin));
    const auto last = std::min(static_cast<std::size_t>(std::ceil(centre * sixth / hz_per_bin)), n / 2 + 1);
    if (last > first) bands.emplace_back(first, last);
  }
  return bands;
}

// Band powers of consecutive frames, summed from the first frame: sums[b][j]
// is the power of band b over frames 0 … j − 1, so any run of frames sums
// in one subtraction.
struct FramePowers {
  std::vector<std::vector<double>> sums;
  std::size_t frames = 0;

  // The mean power of band b over frames [first, last).
  double mean(std::size_t b, std::size_t first, std::size_t last) const {
    return (sums[b][last] - sums[b][first]) / static_cast<double>(last - first);
  }
};

FramePowers frame_powers(std::span<const float> audio, std::size_t n,
                         std::span<const std::pair<std::size_t, std::size_t>> bins) {
  FramePowers p;
  p.sums.assign(bins.size(), {0.0});
  platform::SpectralFrame frame(n);
  for (std::size_t from = 0; audio.size() - from >= n; from += n / 2) {
    const auto spectrum = frame.spectrum(audio.subspan(from, n));
    for (std::size_t b = 0; b < bins.size(); ++b) {
      double sum = 0.0;
      for (std::size_t k = bins[b].first; k < bins[b].second; ++k) sum += std::norm(std::complex<double>(spectrum[k]));
      p.sums[b].push_back(p.sums[b].back() + sum);
    }
    ++p.frames;
  }
  return p;
}

// The fade lengths fitted: a cut (0), then the grid.
std::vector<double> fit_lengths() {
  std::vector<double> secs = {0.0};
  for (double s = kShortestFitSecs; s <= kLongestFitSecs; s *= kFitRatio) secs.push_back(s);
  return secs;
}

// One band's contrasts at every offset over bars of one length, its sign
// turned so that they mostly lie above 0.
using Row = std::vector<double>;

// The modelled contrasts of a band under one curve, length by length and
// plateau by plateau, each a row over the offsets.
struct Models {
  std::vector<double> lengths;
  // [length][plateau] → contrasts over the offsets.
  std::vector<std::vector<Row>> rows;
};

Models models(FadeCurve curve, std::span<const double> offsets, double bar_secs) {
  Models m{fit_lengths(), {}};
  for (const double secs : m.lengths) {
    const BarsAround bars = bar_powers(curve, secs, offsets, bar_secs);
    auto& by_plateau = m.rows.emplace_back();
    for (int q = 0; q < kPlateaus; ++q) {
      const double plateau = kLowestPlateau + (1.0 - kLowestPlateau) * q / (kPlateaus - 1);
      const double share = share_at_plateau(plateau);
      Row& row = by_plateau.emplace_back(offsets.size());
      for (std::size_t h = 0; h < offsets.size(); ++h) row[h] = contrast(bars.before[h], bars.after[h], share);
    }
  }
  return m;
}

// A band's best fade under one curve: its length and the squared misfit.
struct BandFit {
  double secs = 0.0;
  double misfit = std::numeric_limits<double>::infinity();
};

// Fitted over the first `count` offsets.
BandFit fit_band(const Row& measured, std::size_t count, const std::vector<std::vector<Row>>& by_length,
                 std::span<const double> lengths) {
  BandFit best;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    for (const Row& model : by_length[i]) {
      double misfit = 0.0;
      for (std::size_t h = 0; h < count; ++h) misfit += (measured[h] - model[h]) * (measured[h] - model[h]);
      if (misfit < best.misfit) best = {lengths[i], misfit};
    }
  }
  return best;
}

// The length at which the weights, in the order of the lengths, first
// reach half their sum; none when they sum to nothing.
std::optional<double> weighted_median(std::vector<std::pair<double, double>> secs_and_weight) {
  std::sort(secs_and_weight.begin(), secs_and_weight.end());
  double total = 0.0;
  for (const auto& [secs, weight] : secs_and_weight) total += weight;
  if (!(total > 0.0)) return std::nullopt;
  double sum = 0.0;
  for (const auto& [secs, weight] : secs_and_weight) {
    sum += weight;
    if (sum >= 0.5 * total) return secs;
  }
  return secs_and_weight.back().first;
}

}  // namespace

std::optional<BarContrastReading> bar_contrast_fade_secs(std::span<const float> window, std::uint32_t sample_rate,
                                                         std::size_t marker, double bar_secs) {
  const double rate = static_cast<double>(sample_rate);
  if (!(bar_secs > 0.0) || !std::isfinite(bar_secs) || sample_rate == 0) return std::nullopt;
  const auto n = std::bit_ceil(static_cast<std::size_t>(std::ceil(kFrameSecs * rate)));
  const std::size_t hop = n / 2;
  // The stretch read: the reach and a bar and two frames on either side.
  const auto need = static_cast<std::size_t>(std::ceil((kReachSecs + bar_secs) * rate)) + 2 * n;
  if (marker < need || marker > window.size() || window.size() - marker < need) return std::nullopt;
  const auto bins = third_octave_bins(n, sample_rate);
  if (bins.size() < 2) return std::nullopt;
  const FramePowers power = frame_powers(window.subspan(marker - need, 2 * need), n, bins);
  // Frame j is centred on sample j·hop + n/2 of the stretch, the marker on
  // sample `need`.
  const double marker_pos = static_cast<double>(need);
  const auto first_at_or_after = [&](double seconds_from_marker) {
    const double sample = marker_pos + seconds_from_marker * rate - 0.5 * static_cast<double>(n);
    return static_cast<std::size_t>(std::max(0.0, std::ceil(sample / static_cast<double>(hop))));
  };

  const auto bar_frames = [&](double secs) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(secs * rate / static_cast<double>(hop))));
  };
  if (first_at_or_after(kReachSecs) + bar_frames(bar_secs) > power.frames) return std::nullopt;

  std::vector<double> loud(bins.size());
  for (std::size_t b = 0; b < bins.size(); ++b) loud[b] = power.sums[b].back();
  const double loudest = *std::max_element(loud.begin(), loud.end());
  if (!(loudest > 0.0)) return std::nullopt;
  std::vector<std::size_t> bands;
  for (std::size_t b = 0; b < bins.size(); ++b) {
    if (loud[b] >= kQuietestBand * loudest) bands.push_back(b);
  }

  std::vector<double> offsets;
  for (double h = 0.0; h < kReachSecs; h += kOffsetStepSecs) offsets.push_back(h);

  // Every band's contrasts over each bar length.
  std::vector<std::pair<std::size_t, Row>> rows;  // the bar length's index in kBarScales, the contrasts
  std::vector<double> outer_contrast;
  for (std::size_t scale = 0; scale < kBarScales.size(); ++scale) {
    const std::size_t frames = bar_frames(kBarScales[scale] * bar_secs);
    for (const std::size_t b : bands) {
      Row row(offsets.size());
      double sum = 0.0;
      for (std::size_t h = 0; h < offsets.size(); ++h) {
        const std::size_t before = first_at_or_after(-offsets[h]);
        const std::size_t after = first_at_or_after(offsets[h]);
        row[h] = amplitude_contrast(power.mean(b, before - frames, before), power.mean(b, after, after + frames));
        sum += row[h];
      }
      if (sum < 0.0) {
        for (double& r : row) r = -r;
      }
      if (scale == 0) {
        double outer = 0.0;
        std::size_t count = 0;
        for (std::size_t h = 0; h < offsets.size(); ++h) {
          if (offsets[h] >= 0.5 * kReachSecs) {
            outer += std::abs(row[h]);
            ++count;
          }
        }
        outer_contrast.push_back(outer / static_cast<double>(std::max<std::size_t>(1, count)));
      }
      rows.emplace_back(scale, std::move(row));
    }
  }
  if (outer_contrast.empty()) return std::nullopt;
  if (median_of(outer_contrast) < kLeastContrast) return std::nullopt;

  // Each curve's reading: every band fitted under it, the median of the
  // bands' lengths, each weighted by how much of its contrast the fit
  // explains.
  const auto models_of = [&](FadeCurve curve) {
    std::vector<Models> by_scale;
    for (const double scale : kBarScales) by_scale.push_back(models(curve, offsets, scale * bar_secs));
    return by_scale;
  };
  // short_fade: the beats alone (a fade under kShortBars), else the bars
  // and half bars.
  const auto reading = [&](const std::vector<Models>& by_scale, std::size_t count, bool short_fade) {
    std::vector<std::pair<double, double>> votes;
    for (const auto& [scale, row] : rows) {
      if (short_fade != (scale == kBeatScale)) continue;
      double energy = 0.0;
      for (std::size_t h = 0; h < count; ++h) energy += row[h] * row[h];
      const BandFit fit = fit_band(row, count, by_scale[scale].rows, by_scale[scale].lengths);
      votes.emplace_back(fit.secs, std::max(0.0, energy - fit.misfit));
    }
    return weighted_median(std::move(votes));
  };
  // Past the reach a fade still moving changes the bars on both sides
  // alike (the gains that lower one song raise the other), a song's own
  // change only those on its side: the bands' median change of each side's
  // bars beyond the reach from the side's bar at the reach, the smaller
  // under kOneSided of the larger.
  const auto one_sided_beyond = [&](std::size_t reach) {
    const std::size_t frames = bar_frames(bar_secs);
    const std::size_t at_before = first_at_or_after(-offsets[reach - 1]);
    const std::size_t at_after = first_at_or_after(offsets[reach - 1]);
    std::vector<double> before_change;
    std::vector<double> after_change;
    for (const std::size_t b : bands) {
      const double own_before = power.mean(b, at_before - frames, at_before);
      const double own_after = power.mean(b, at_after, at_after + frames);
      double sum_before = 0.0;
      double sum_after = 0.0;
      for (std::size_t h = reach; h < offsets.size(); ++h) {
        const std::size_t before = first_at_or_after(-offsets[h]);
        const std::size_t after = first_at_or_after(offsets[h]);
        sum_before += std::abs(amplitude_contrast(own_before, power.mean(b, before - frames, before)));
        sum_after += std::abs(amplitude_contrast(own_after, power.mean(b, after, after + frames)));
      }
      before_change.push_back(sum_before);
      after_change.push_back(sum_after);
    }
    const double on_before = median_of(before_change);
    const double on_after = median_of(after_change);
    return std::min(on_before, on_after) < kOneSided * std::max(on_before, on_after);
  };
  // The offsets a bar apart.
  const auto bar_of_offsets =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(bar_secs / kOffsetStepSecs)));
  // A fade raises the contrast with the offset up to its knee and holds it
  // there; it never lowers it.  Where the bands' contrast beyond the reach
  // falls below that over the bar up to it by more than kFalling of the
  // latter (their medians), the bars beyond hold the songs' own other parts
  // (both songs leaving a section on the same phrase line), not more of
  // the fade.
  const auto falling_beyond = [&](std::size_t reach) {
    const std::size_t last_bar = std::min(reach, bar_of_offsets);
    std::vector<double> change;
    std::vector<double> at_reach;
    for (const auto& [scale, row] : rows) {
      if (scale != 0) continue;
      double at = 0.0;
      for (std::size_t h = reach - last_bar; h < reach; ++h) at += row[h];
      at /= static_cast<double>(last_bar);
      double beyond = 0.0;
      for (std::size_t h = reach; h < offsets.size(); ++h) beyond += row[h];
      beyond /= static_cast<double>(offsets.size() - reach);
      change.push_back(beyond - at);
      at_reach.push_back(std::abs(at));
    }
    return median_of(change) < -kFalling * median_of(at_reach);
  };
  // The offsets fitted: the fewest whose linear reading leaves its knee at
  // least kSteadyBars before their reach, so the plateau past the fade's
  // edge is seen steady, and keeps it there, within kKneeDrift, when a bar
  // more of offsets is fitted, when the contrast changes beyond them on one
  // side only or falls: a song that changes further out (a breakdown ending
  // bars before the fade, a part entering after it) then moves the contrast
  // only where it is not fitted.  A knee that moves with the reach was fitted to
  // a contrast still growing (the slow start of an equal-power fade reads
  // as a short fade over its first bars), and the search goes on past it.
  // Otherwise every offset is fitted, unless the level over that fit's
  // middle shows its edges lie in the songs' own quieter bars (below).
  const std::vector<Models> linear_models = models_of(FadeCurve::Linear);
  // Each reach's knee is read once: the search reads a reach again as the
  // bar more of offsets of the reach a bar before it.
  std::vector<std::optional<std::optional<double>>> knees(offsets.size() + 1);
  const auto knee_within = [&](std::size_t reach) -> std::optional<double> {
    auto& known = knees[reach];
    if (!known) {
      const auto secs = reading(linear_models, reach, false);
      const bool steady = secs && 0.5 * *secs + kSteadyBars * bar_secs <= offsets[reach - 1];
      known.emplace(steady ? secs : std::nullopt);
    }
    return *known;
  };
  std::size_t count = offsets.size();
  std::optional<std::size_t> first_knee;  // the fewest offsets that show a knee, kept or not
  for (std::size_t reach = 1; reach < offsets.size(); ++reach) {
    if (offsets[reach - 1] < kSteadyBars * bar_secs) continue;
    const auto knee = knee_within(reach);
    if (!knee) continue;
    if (!first_knee) first_knee = reach;
    const auto next = knee_within(std::min(offsets.size(), reach + bar_of_offsets));
    const double drift = std::max(kKneeDrift * std::max(*knee, next.value_or(0.0)), kKneeDriftBars * bar_secs);
    if (next && std::abs(*next - *knee) <= drift) {
      if (one_sided_beyond(reach) || falling_beyond(reach)) count = reach;
      break;
    }
  }
  // A fade shorter than kShortBars has its knee within the first bar of
  // offsets, where a whole bar holds both sides of it and half a bar still
  // smears a one-bar fade's knee over half its length: the beats alone read
  // it.  A beat's own swing (a kick on one, a snare on the next) moves each
  // offset's contrast but not where the fitted ramp stops rising, over the
  // offsets of two bars and more that are fitted.
  bool short_fade = false;
  const auto linear_over = [&](std::size_t offsets_fitted) {
    auto secs = reading(linear_models, offsets_fitted, false);
    short_fade = secs && *secs < kShortBars * bar_secs;
    if (short_fade) secs = reading(linear_models, offsets_fitted, true);
    return secs;
  };
  auto linear = linear_over(count);
  if (!linear) return std::nullopt;
  // The curve is heard in the level of the mix over the fade's middle (half
  // of the linear reading, within half a bar and a bar) against the songs'
  // own in the bars just outside the fade the linear reading finds: an
  // equal-power fade keeps the songs' power there, a linear fade or an
  // s-curve halves it, gains that dip deeper are flagged for the level
  // rule.  Power adds only where the songs play unlike sounds: in a band
  // where both play alike (beat-matched kicks of one genre) their waves add
  // in phase or cancel, whatever the faders do.  So each band's share of its
  // own power is weighed by how far the two sides part in it (its outer
  // contrast), and their weighted median is the level.  A linear fade and an
  // s-curve leave alike contrasts (an s-curve about 1.4 times as long
  // rebuilds a linear fade within the songs' own change from bar to bar), so
  // they count as one fade whose length lies between the two, a third of
  // the way from the linear reading to the s-curve's in the logarithm.  A
  // DJ's fader moves linearly far more often than on an s-curve: halfway
  // would read every linear fade a sixth too long, a third of the way reads
  // a linear fade within about a tenth and an s-curve within a fifth.
  const std::size_t whole = bar_frames(bar_secs);
  const auto level_within = [&](double linear_secs) {
    const double middle_secs = std::clamp(0.5 * linear_secs, 0.5 * bar_secs, bar_secs);
    const std::size_t mid = first_at_or_after(-0.5 * middle_secs);
    const double edge = std::min(0.5 * linear_secs, kReachSecs - kOffsetStepSecs);
    const std::size_t before = first_at_or_after(-edge);
    const std::size_t after = first_at_or_after(edge);
    std::vector<std::pair<double, double>> shares;  // a band's share of its own power, its weight
    for (std::size_t i = 0; i < bands.size(); ++i) {
      const std::size_t b = bands[i];
      const double own = 0.5 * (power.mean(b, before - whole, before) + power.mean(b, after, after + whole));
      if (own > 0.0) shares.emplace_back(power.mean(b, mid, mid + bar_frames(middle_secs)) / own, outer_contrast[i]);
    }
    return weighted_median(std::move(shares)).value_or(0.0);
  };
  double relative_level = level_within(*linear);
  // A fit over every offset whose fade's middle plays louder than two songs
  // could against its edges took bars of the songs' own quieter parts (both
  // songs in a breakdown bars away from the fade) for its edges: the
  // offsets up to the first knee read the fade.
  if (relative_level > kLoudestMix && first_knee && count != *first_knee) {
    count = *first_knee;
    linear = linear_over(count);
    if (!linear) return std::nullopt;
    relative_level = level_within(*linear);
  }
  if (relative_level >= kEqualPowerLevel) {
    const auto equal_power = reading(models_of(FadeCurve::EqualPower), count, short_fade);
    if (!equal_power) return std::nullopt;
    return BarContrastReading{*equal_power, false};
  }
  const auto s_curve = reading(models_of(FadeCurve::SCurve), count, short_fade);
  if (!s_curve) return std::nullopt;
  const double halved = *linear > 0.0 ? *linear * std::pow(*s_curve / *linear, kSCurveWeight) : 0.0;
  return BarContrastReading{halved, relative_level < kDeepDip};
}

}  // namespace engine::dj_profile_learn
