#include "engine/mixing/scorer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include "engine/mixing/ranking.h"
#include "platform/sample_time.h"

namespace engine::scorer {
namespace {

constexpr double kNeutral = 0.5;
// Energy frames are a quarter second, hopped by half a frame.
constexpr double kEnergyFrameSecs = 0.25;
// Without a grid a bar counts as two seconds (phrase proximity).
constexpr double kDefaultBarSecs = 2.0;
// Phrase proximity reaches 0 four bars from a boundary.
constexpr double kPhraseFalloffPerBar = 0.25;
// Bar-energy windows of four bars; at least four bars per song.
constexpr std::int64_t kBarWindow = 4;
constexpr std::size_t kMinBars = 4;
constexpr double kBarEnergyGain = -12.0;
constexpr double kTinySum = 1e-10;
constexpr double kTinySlope = 1e-12;

std::span<const float> segment(const SongInput& song, const candidates::Zone& zone) {
  const std::size_t start = platform::time_to_sample(zone.start, song.sample_rate);
  const std::size_t end = std::min(platform::time_to_sample(zone.end, song.sample_rate), song.mono.size());
  if (start >= end) return {};
  return song.mono.subspan(start, end - start);
}

// RMS of quarter-second frames every eighth of a second.
std::vector<float> energy_frames(std::span<const float> seg, std::size_t frame) {
  // A frame of one sample would hop by 0; such rates have no usable frames
  // anyway, so they hop by one sample instead of never advancing.
  const std::size_t hop = std::max<std::size_t>(frame / 2, 1);
  const std::size_t count = seg.size() < frame ? 0 : (seg.size() - frame) / hop + 1;
  std::vector<float> rms = frame_square_sums(seg, frame, hop, count);
  for (float& r : rms) r = std::sqrt(r / static_cast<float>(frame));
  return rms;
}

// The share of A's steps that fall and of B's that rise, averaged.
double energy_score(const ZoneMeasures& a, const ZoneMeasures& b) {
  if (a.energy_steps == 0 || b.energy_steps == 0) return kNeutral;
  return (static_cast<double>(a.falling) / static_cast<double>(a.energy_steps) +
          static_cast<double>(b.rising) / static_cast<double>(b.energy_steps)) /
         2.0;
}

double frequency_score(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || b.empty()) return kNeutral;
  double s_min = 0.0, s_max = 0.0;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    s_min += std::min(a[k], b[k]);
    s_max += std::max(a[k], b[k]);
  }
  if (s_max < kTinySum) return kNeutral;
  return 1.0 - 0.5 * std::min(s_min / s_max, 1.0);
}

// The median spacing of consecutive onsets, in samples; 0 with fewer than
// two onsets.
double median_spacing(std::span<const float> seg) {
  const std::vector<std::size_t> onsets = compute_onsets(seg);
  std::vector<double> spacings;
  for (std::size_t i = 1; i < onsets.size(); ++i) spacings.push_back(static_cast<double>(onsets[i] - onsets[i - 1]));
  return median(spacings);
}

double rhythm_score(double m_a, double m_b) {
  if (m_a < kTinySum || m_b < kTinySum) return kNeutral;
  const double r = m_a / m_b;
  double best = 0.0;
  for (double target : {1.0, 2.0, 0.5}) best = std::max(best, std::exp(-2.0 * (r - target) * (r - target)));
  return best;
}

double bar_secs(const beat_grid::BeatGrid& grid) { return 4.0 * grid.beat_period; }

// How near point lies to the song's closest phrase boundary: 1 on it, 0
// from four bars away.
double phrase_part(const SongInput& song, double point) {
  const double bar = song.grid != nullptr ? bar_secs(*song.grid) : kDefaultBarSecs;
  if (!(bar > 0.0)) return kNeutral;
  double distance = std::numeric_limits<double>::infinity();
  for (const beat_grid::PhraseBoundary& p : song.phrases) distance = std::min(distance, std::abs(p.time_secs - point));
  return std::clamp(1.0 - kPhraseFalloffPerBar * distance / bar, 0.0, 1.0);
}

double phrase_score(const SongInput& a, const SongInput& b, double exit, double entry) {
  if (a.phrases.empty() || b.phrases.empty()) return kNeutral;
  return (phrase_part(a, exit) + phrase_part(b, entry)) / 2.0;
}

// Least-squares slope of the values against their index, divided by the
// largest value; 0 for one value or a flat index.
double normalised_slope(std::span<const double> y) {
  const std::size_t n = y.size();
  if (n < 2) return 0.0;
  const double x_mean = static_cast<double>(n - 1) / 2.0;
  double y_mean = 0.0;
  for (double v : y) y_mean += v;
  y_mean /= static_cast<double>(n);
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = static_cast<double>(i) - x_mean;
    num += dx * (y[i] - y_mean);
    den += dx * dx;
  }
  if (den < kTinySlope) return 0.0;
  return num / den / std::max(*std::max_element(y.begin(), y.end()), kTinySlope);
}

// The bar that holds secs, truncated toward zero (negative before 0 s).
std::int64_t bar_index(double secs, double bar) {
  const double q = std::trunc(secs / bar);
  if (std::isnan(q)) return 0;
  return static_cast<std::int64_t>(std::clamp(q, -9.0e18, 9.0e18));
}

// The window [from, to) of bars, clamped to 0 … count.
std::span<const double> bar_window(const std::vector<double>& bars, std::int64_t from, std::int64_t to) {
  const std::int64_t count = static_cast<std::int64_t>(bars.size());
  const std::int64_t lo = std::clamp<std::int64_t>(from, 0, count);
  const std::int64_t hi = std::clamp<std::int64_t>(to, 0, count);
  if (lo >= hi) return {};
  return std::span<const double>(bars).subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
}

double bar_energy_score(const SongInput& a, const SongInput& b, const std::vector<double>& bars_a,
                        const std::vector<double>& bars_b, double exit, double entry) {
  if (a.grid == nullptr || b.grid == nullptr) return kNeutral;
  const double bar_a = bar_secs(*a.grid), bar_b = bar_secs(*b.grid);
  if (bars_a.size() < kMinBars || bars_b.size() < kMinBars || !(bar_a > 0.0) || !(bar_b > 0.0)) return kNeutral;
  // The four bars before A's exit bar; B's entry bar and the three after it.
  const std::int64_t exit_bar = bar_index(exit, bar_a);
  const std::int64_t entry_bar = bar_index(entry, bar_b);
  const auto window_a = bar_window(bars_a, exit_bar - kBarWindow, exit_bar);
  const auto window_b = bar_window(bars_b, entry_bar, entry_bar + kBarWindow);
  if (window_a.empty() || window_b.empty()) return kNeutral;
  const double product = kBarEnergyGain * normalised_slope(window_a) * normalised_slope(window_b);
  return std::clamp(0.5 + 0.5 * std::clamp(product, -1.0, 1.0), 0.0, 1.0);
}

std::vector<double> bars_of(const SongInput& song) {
  if (song.grid == nullptr) return {};
  return beat_grid::per_bar_energy(song.mono, song.sample_rate, *song.grid);
}

// The song's bar energies: its measures' when given, else measured into own.
const std::vector<double>& bars_of(const SongInput& song, std::vector<double>& own) {
  if (song.measures != nullptr) return song.measures->bar_energies;
  own = bars_of(song);
  return own;
}

// The zone measures of one song for one scoring call: the song's own
// measures where they hold the zone (the same start and end), else
// measured on first use and kept for the call's other pairs.
class ZoneBook {
 public:
  explicit ZoneBook(const SongInput& song) : song_(song) {}

  const ZoneMeasures& of(const candidates::Zone& zone) {
    const auto same = [&](const ZoneMeasures& m) { return m.start == zone.start && m.end == zone.end; };
    if (song_.measures != nullptr) {
      const auto& given = song_.measures->zones;
      if (const auto it = std::find_if(given.begin(), given.end(), same); it != given.end()) return *it;
    }
    if (const auto it = std::find_if(made_.begin(), made_.end(), same); it != made_.end()) return *it;
    return made_.emplace_back(measure_zone(song_, zone));
  }

 private:
  const SongInput& song_;
  std::deque<ZoneMeasures> made_;  // a deque keeps earlier references valid
};

ScoredTransition score_pair(const candidates::CandidatePair& pair, const SongInput& a, const SongInput& b,
                            const std::vector<double>& bars_a, const std::vector<double>& bars_b, ZoneBook& zones_a,
                            ZoneBook& zones_b, const dj_profile::ScoreWeights& w) {
  const double exit = pair.zone_a.start;
  const double entry = pair.zone_b.start;
  const ZoneMeasures& m_a = zones_a.of(pair.zone_a);
  const ZoneMeasures& m_b = zones_b.of(pair.zone_b);
  ScoredTransition s;
  s.pair = pair;
  s.energy = energy_score(m_a, m_b);
  s.frequency = frequency_score(m_a.spectrum, m_b.spectrum);
  s.rhythm = rhythm_score(m_a.onset_spacing, m_b.onset_spacing);
  s.beat_position =
      a.grid != nullptr && b.grid != nullptr ? score_beat_position(*a.grid, *b.grid, exit, entry) : kNeutral;
  s.phrase = phrase_score(a, b, exit, entry);
  s.bar_energy = bar_energy_score(a, b, bars_a, bars_b, exit, entry);
  s.total = w.bpm * pair.bpm_score + w.key * pair.key_score + w.energy * s.energy + w.frequency * s.frequency +
            w.rhythm * s.rhythm + w.beat_position * s.beat_position + w.phrase * s.phrase + w.bar_energy * s.bar_energy;
  return s;
}

}  // namespace

ZoneMeasures measure_zone(const SongInput& song, const candidates::Zone& zone) {
  const std::span<const float> seg = segment(song, zone);
  ZoneMeasures m;
  m.start = zone.start;
  m.end = zone.end;
  // A frame of 0 samples (a rate under 4 Hz) gives no frames at all.
  const std::size_t frame = platform::saturating_index(std::floor(song.sample_rate * kEnergyFrameSecs));
  const std::vector<float> rms = frame == 0 ? std::vector<float>() : energy_frames(seg, frame);
  if (rms.size() >= 2) {
    m.energy_steps = rms.size() - 1;
    for (std::size_t i = 1; i < rms.size(); ++i) {
      m.falling += rms[i] <= rms[i - 1] ? 1 : 0;
      m.rising += rms[i] > rms[i - 1] ? 1 : 0;
    }
  }
  m.spectrum = avg_spectrum(seg);
  m.onset_spacing = median_spacing(seg);
  return m;
}

SongMeasures measure_song(const SongInput& song, std::span<const candidates::Zone> zones) {
  SongMeasures m;
  m.bar_energies = bars_of(song);
  m.zones.reserve(zones.size());
  for (const candidates::Zone& zone : zones) m.zones.push_back(measure_zone(song, zone));
  return m;
}

ScoredTransition score_pair_with_weights(const candidates::CandidatePair& pair, const SongInput& a, const SongInput& b,
                                         const dj_profile::ScoreWeights& weights) {
  ZoneBook zones_a(a), zones_b(b);
  std::vector<double> own_a, own_b;
  return score_pair(pair, a, b, bars_of(a, own_a), bars_of(b, own_b), zones_a, zones_b, weights);
}

std::vector<ScoredTransition> score_candidates_with_weights(std::span<const candidates::CandidatePair> pairs,
                                                            const SongInput& a, const SongInput& b,
                                                            const dj_profile::ScoreWeights& weights) {
  // The bar energies and a zone's measures depend on the song alone, so
  // they are measured once for all pairs (or not at all, when given).
  ZoneBook zones_a(a), zones_b(b);
  std::vector<double> own_a, own_b;
  const std::vector<double>& bars_a = bars_of(a, own_a);
  const std::vector<double>& bars_b = bars_of(b, own_b);
  std::vector<ScoredTransition> scored;
  scored.reserve(pairs.size());
  for (const candidates::CandidatePair& pair : pairs) {
    scored.push_back(score_pair(pair, a, b, bars_a, bars_b, zones_a, zones_b, weights));
  }
  mixing::sort_best_first(scored, [](const ScoredTransition& s) { return s.total; });
  return scored;
}

}  // namespace engine::scorer
