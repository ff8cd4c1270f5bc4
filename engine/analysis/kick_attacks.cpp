#include "engine/analysis/kick_attacks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/band_filters.h"
#include "platform/biquad.h"

namespace engine::beat_grid {
namespace {

// Block length of the fine envelopes (s).
constexpr double kBlockSecs = 0.001;
// The low band that locates a hit (Hz), and the windows of its rise (blocks).
constexpr double kLowHz = 150.0;
constexpr std::size_t kLowWindow = 8;
// A low-band rise counts as a hit from this ratio of energies up (3 dB).
constexpr double kLeastLowRise = 0.69;
// Hits closer than this (s) are one hit.
constexpr double kHitGap = 0.06;
// The attack lies this far (s) before the low band's rise at most, and this
// far after it: a kick's body builds up after its click.
constexpr double kAttackBefore = 0.050;
constexpr double kAttackAfter = 0.004;
// The pitch-fall measure: the "punch" band and the sub band (Hz), the early
// and the late window after the attack (s).
constexpr double kPunchLowHz = 90.0;
constexpr double kPunchHighHz = 220.0;
constexpr double kSubHz = 75.0;
constexpr double kEarlyEnd = 0.015;
constexpr double kLateStart = 0.030;
constexpr double kLateEnd = 0.060;
// A hit's weight: kFlatHitWeight, plus up to 1 as its pitch fall runs from
// kLeastFall to kFullFall.  A bass note measures a fall of up to about 0.2
// (its neighbours' tails), a kick's sweep 0.4 to 3 and more.  Every hit
// counts about once, however loud, so the phase is where most kicks start,
// not where a few loud ones seem to.
constexpr double kFlatHitWeight = 0.05;
constexpr double kLeastFall = 0.15;
constexpr double kFullFall = 1.0;
// A hit must bring the low band to this fraction of the level that the
// loudest tenth of the song's low-band windows reach: a rise out of a quiet
// gap by a pluck's faint low end is no kick.
constexpr double kLeastLevel = 0.1;
constexpr std::size_t kLevelWindow = 30;  // blocks: a slow kick body is loud 30 ms in
constexpr double kLoudShare = 0.9;
// How far (s) from the given phase its kicks are sought: the band phase
// lies within a few milliseconds of the attacks, and a kick 20 ms or more
// away is another hit (a sixteenth before the beat, a pickup).
constexpr double kNearReach = 0.015;
// How much more kick another quarter of the beat must hold to win over the
// given phase, and how far each quarter's search reaches (fraction of a
// period).  Where every band plays off the beat (an off-beat bass, open
// hats and side-chained pads over a kick on every beat) the given phase
// lands there, with a fraction of the kicks' weight; a backbeat's kicks on
// 1, the "and" of 2 and 3, or a bass with a falling pitch on the off-beats,
// weigh less than twice as much on the off-beat as on the beat.
constexpr double kOtherQuarterMargin = 2.5;
constexpr double kQuarterReach = 1.0 / 8.0;
// Attacks within this distance (s) of the best phase make its median.
constexpr double kMedianReach = 0.008;

// The kick's filters: Butterworth low-passes and a 0 dB band-pass.
using band_filters::band_pass;
using band_filters::low_pass;

// The song is read at an eighth of the rate: a mean of every eight samples
// keeps the low band whole and enough up to 2.7 kHz at 44.1 kHz for a
// kick's click to show, at an eighth of the work.
constexpr std::size_t kDecimation = 8;

// Energy per block of the low band, of the first difference (the click:
// weighted by frequency squared) and of the whole signal, and the signal at
// the reduced rate they were read from.
struct Envelopes {
  std::size_t block = 1;  // samples of the song per block, a multiple of kDecimation
  std::vector<double> low;
  std::vector<double> click;
  std::vector<double> full;
  std::vector<float> reduced;
};

Envelopes envelopes(std::span<const float> mono, double rate) {
  Envelopes e;
  const std::size_t low_block =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kBlockSecs * rate / kDecimation)));
  e.block = low_block * kDecimation;
  const std::size_t blocks = mono.size() / e.block;
  e.low.assign(blocks, 0.0);
  e.click.assign(blocks, 0.0);
  e.full.assign(blocks, 0.0);
  e.reduced.assign(mono.size() / kDecimation, 0.0f);
  for (std::size_t i = 0; i < e.reduced.size(); ++i) {
    const float* x = mono.data() + i * kDecimation;
    float sum = 0.0f;
    for (std::size_t j = 0; j < kDecimation; ++j) sum += x[j];
    e.reduced[i] = sum / static_cast<float>(kDecimation);
  }
  const double low_rate = rate / kDecimation;
  platform::Biquad first = low_pass(kLowHz, low_rate), second = low_pass(kLowHz, low_rate);
  float previous = 0.0f;
  for (std::size_t b = 0; b < blocks; ++b) {
    double low = 0.0, click = 0.0, full = 0.0;
    for (std::size_t i = b * low_block; i < (b + 1) * low_block; ++i) {
      const float x = e.reduced[i];
      const double y = second(first(x));
      const float d = x - previous;
      previous = x;
      low += y * y;
      click += d * d;
      full += x * x;
    }
    e.low[b] = low;
    e.click[b] = click;
    e.full[b] = full;
  }
  return e;
}

double mean(const std::vector<double>& v) {
  double sum = 0.0;
  for (double x : v) sum += x;
  return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

// Running sums of an envelope: sums[b] is the energy of blocks 0 … b − 1.
std::vector<double> running_sums(const std::vector<double>& e) {
  std::vector<double> sums(e.size() + 1, 0.0);
  for (std::size_t b = 0; b < e.size(); ++b) sums[b + 1] = sums[b] + e[b];
  return sums;
}

// log of the energy over `after` blocks from b against the same span
// before b (each floored at floor), from the envelope's running sums; 0
// where a window leaves the envelope.
double rise(const std::vector<double>& sums, std::size_t b, std::size_t after, std::size_t before, double floor) {
  if (b < before || b + after + 1 > sums.size()) return 0.0;
  const double now = sums[b + after] - sums[b];
  const double then = (sums[b] - sums[b - before]) * static_cast<double>(after) / static_cast<double>(before);
  return std::log((std::max(now, 0.0) + floor) / (std::max(then, 0.0) + floor));
}

// How far the energy of a hit at sample `at` moves from the punch band to
// the sub band between its first 15 ms and 30–60 ms in (log of the ratio of
// ratios): large for a kick's falling pitch, about 0 for a bass note.
double pitch_fall(std::span<const float> mono, std::size_t at, double rate) {
  const auto secs = [&](double s) { return static_cast<std::size_t>(s * rate); };
  const std::size_t settle = secs(0.02), early_end = secs(kEarlyEnd), late_start = secs(kLateStart),
                    late_end = secs(kLateEnd);
  if (at < settle || at + late_end > mono.size()) return 0.0;
  platform::Biquad punch = band_pass(kPunchLowHz, kPunchHighHz, rate);
  platform::Biquad sub1 = low_pass(kSubHz, rate), sub2 = low_pass(kSubHz, rate);
  double punch_early = 0, sub_early = 0, punch_late = 0, sub_late = 0;
  for (std::size_t i = at - settle; i < at + late_end; ++i) {
    const double p = punch(mono[i]);
    const double s = sub2(sub1(mono[i]));
    if (i < at) continue;
    const std::size_t x = i - at;
    if (x < early_end) {
      punch_early += p * p;
      sub_early += s * s;
    } else if (x >= late_start) {
      punch_late += p * p;
      sub_late += s * s;
    }
  }
  const double tiny = 1e-12 + 1e-6 * (punch_early + sub_early + punch_late + sub_late);
  return std::log((punch_early + tiny) / (sub_early + tiny)) - std::log((punch_late + tiny) / (sub_late + tiny));
}

}  // namespace

std::vector<KickHit> kick_hits(std::span<const float> mono, std::uint32_t sample_rate) {
  if (sample_rate == 0) return {};
  const double rate = sample_rate;
  const Envelopes e = envelopes(mono, rate);
  const double low_floor = 1e-3 * mean(e.low) + 1e-20;
  const double click_floor = 1e-3 * mean(e.click) + 1e-20;
  const double full_floor = 1e-3 * mean(e.full) + 1e-20;
  const std::size_t n = e.low.size();
  const std::vector<double> low_sums = running_sums(e.low), click_sums = running_sums(e.click),
                            full_sums = running_sums(e.full);
  std::vector<double> low_rise(n, 0.0), low_level(n, 0.0);
  for (std::size_t b = 0; b < n; ++b) {
    low_rise[b] = rise(low_sums, b, kLowWindow, kLowWindow, low_floor);
    low_level[b] = low_sums[std::min(n, b + kLevelWindow)] - low_sums[b];
  }
  double loud = 0.0;
  if (n > 0) {
    std::vector<double> sorted = low_level;
    const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(kLoudShare * static_cast<double>(n - 1));
    std::nth_element(sorted.begin(), at, sorted.end());
    loud = *at;
  }
  const double block_secs = static_cast<double>(e.block) / rate;
  const auto blocks = [&](double s) { return static_cast<std::size_t>(std::lround(s / block_secs)); };
  const std::size_t gap = blocks(kHitGap);
  std::vector<KickHit> out;
  for (std::size_t b = 0; b < n; ++b) {
    if (low_rise[b] < kLeastLowRise || low_level[b] < kLeastLevel * loud) continue;
    if ((b > 0 && low_rise[b - 1] > low_rise[b]) || (b + 1 < n && low_rise[b + 1] > low_rise[b])) continue;
    // A hit is the largest rise within the gap either side.
    const std::size_t from = b > gap ? b - gap : 0, to = std::min(n, b + gap + 1);
    if (*std::max_element(low_rise.begin() + static_cast<std::ptrdiff_t>(from),
                          low_rise.begin() + static_cast<std::ptrdiff_t>(to)) > low_rise[b]) {
      continue;
    }
    // The attack: the steepest rise of click and whole-band energy at most
    // kAttackBefore before the low band's rise.
    const std::size_t first = b > blocks(kAttackBefore) ? b - blocks(kAttackBefore) : 0;
    const std::size_t last = std::min(n - 1, b + blocks(kAttackAfter));
    std::size_t attack = b;
    double steepest = -1.0;
    for (std::size_t a = first; a <= last; ++a) {
      const double r = rise(click_sums, a, 2, 6, click_floor) + rise(full_sums, a, 2, 6, full_floor);
      if (r > steepest) {
        steepest = r;
        attack = a;
      }
    }
    const std::size_t sample = attack * e.block;
    const double fall =
        (pitch_fall(e.reduced, sample / kDecimation, rate / kDecimation) - kLeastFall) / (kFullFall - kLeastFall);
    out.push_back({static_cast<double>(sample) / rate, kFlatHitWeight + std::clamp(fall, 0.0, 1.0)});
  }
  return out;
}

namespace {

// The signed distance of x from centre on a circle of circumference period,
// in −period/2 … period/2.
double circular(double x, double centre, double period) { return std::remainder(x - centre, period); }

// The hits' weights folded onto one period: bin j holds the weight of the
// attacks near phase j × step, each spread over kMedianReach either side by
// a triangle, so a bin's value is the weight of a cluster centred there.
struct Folded {
  double step = 0.0;  // s
  std::vector<double> bins;
};

// Half-millisecond bins, or as many as 20,000 over a longer period.
constexpr double kFoldStep = 0.0005;
constexpr std::size_t kMostBins = 20000;

Folded fold(std::span<const KickHit> all, double period) {
  Folded f;
  const auto count =
      static_cast<std::size_t>(std::clamp(std::ceil(period / kFoldStep), 1.0, static_cast<double>(kMostBins)));
  f.step = period / static_cast<double>(count);
  f.bins.assign(count, 0.0);
  const auto spread = static_cast<long>(std::ceil(kMedianReach / f.step));
  const auto n = static_cast<long>(count);
  for (const KickHit& h : all) {
    const double phase = std::fmod(h.attack, period);
    const auto centre = static_cast<long>(std::lround(phase / f.step));
    for (long j = centre - spread; j <= centre + spread; ++j) {
      const double x = std::abs(static_cast<double>(j) * f.step - phase);
      if (x < kMedianReach) f.bins[static_cast<std::size_t>(((j % n) + n) % n)] += h.weight * (1.0 - x / kMedianReach);
    }
  }
  return f;
}

// The kick weight of the heaviest cluster within reach of centre, and the
// weighted median of its attacks' phases (as a phase, 0 … period).
struct Cluster {
  double weight = 0.0;
  double phase = 0.0;
};

Cluster best_in(std::span<const KickHit> all, const Folded& folded, double centre, double reach, double period) {
  Cluster best;
  best.phase = centre;
  const auto n = static_cast<long>(folded.bins.size());
  const auto from = static_cast<long>(std::floor((centre - reach) / folded.step));
  const auto to = static_cast<long>(std::ceil((centre + reach) / folded.step));
  for (long j = from; j <= to && j - from < n; ++j) {
    const double w = folded.bins[static_cast<std::size_t>(((j % n) + n) % n)];
    if (w > best.weight) {
      best.weight = w;
      best.phase = static_cast<double>(j) * folded.step;
    }
  }
  if (best.weight <= 0.0) return best;
  std::vector<std::pair<double, double>> near;  // offset from the peak, weight
  double total = 0.0;
  for (const KickHit& h : all) {
    const double x = circular(h.attack, best.phase, period);
    if (std::abs(x) < kMedianReach) {
      near.emplace_back(x, h.weight);
      total += h.weight;
    }
  }
  std::sort(near.begin(), near.end());
  double run = 0.0;
  for (const auto& [x, w] : near) {
    run += w;
    if (run >= 0.5 * total) {
      best.phase += x;
      break;
    }
  }
  return best;
}

}  // namespace

double kick_phase(std::span<const KickHit> hits, double song_secs, double period, double coarse) {
  const auto wrap = [&](double x) {
    const double p = std::fmod(x, period);
    return p < 0.0 ? p + period : p;
  };
  if (!(period > 0.0)) return coarse;
  // A phase further than the song is long moves no beat of it.
  const double secs = std::max(0.0, song_secs);
  const double reach = std::min(kQuarterReach * period, secs);
  const Folded folded = fold(hits, period);
  Cluster best = best_in(hits, folded, coarse, std::min(kNearReach, secs), period);
  const double least = kOtherQuarterMargin * best.weight;
  for (int quarter = 1; quarter < 4; ++quarter) {
    const Cluster other = best_in(hits, folded, coarse + 0.25 * quarter * period, reach, period);
    if (other.weight > least && other.weight > best.weight) best = other;
  }
  if (best.weight > 0.0) return wrap(best.phase);
  return wrap(coarse);
}

}  // namespace engine::beat_grid
