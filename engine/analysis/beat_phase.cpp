// Beat phase by band agreement.  The song is read at an eighth and a
// quarter of its rate (means of every kSlowDecimation and kFastDecimation
// samples) and split by Butterworth sections into the bands below kLowHz,
// kLowHz … kMidHz (both from the eighth) and kMidHz … kHighHz; the
// highs come from the second difference of the full-rate samples, which
// rises 12 dB an octave and passes the hats and the snare's noise.  Each
// band's energy per block of about kBlockSecs, averaged over kLevelBlocks
// blocks and floored at kFloorShare of its loud level (the kLoudShare
// quantile), gives an onset strength: the rise of its logarithm over the
// kRiseBlocks blocks before.  Each band's strength is folded onto the beat
// period (one bin per block, the mean of the blocks that fall in a bin),
// smoothed over kFoldBins bins and divided by its mean; the phase is the bin
// where the sum over the bands of log(kAgreementFloor + folded strength) is
// largest, the product of the bands' strengths there, less kAttackLag.
//
// The product is the beat-tracking onset strength of Ellis ("Beat tracking
// by dynamic programming", 2007) taken band by band and combined so that
// the bands must agree: a constant grid needs no tracking, only the fold.
#include "engine/analysis/beat_phase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/analysis/band_filters.h"
#include "platform/biquad.h"

namespace engine::beat_grid {
namespace {

// The two low bands are read at an eighth of the rate, the high-middle one
// at a quarter (5.5 and 11 kHz from 44.1 kHz).
constexpr std::size_t kSlowDecimation = 8;
constexpr std::size_t kFastDecimation = 4;
constexpr double kBlockSecs = 0.001;
constexpr double kLowHz = 150.0;
constexpr double kMidHz = 1000.0;
constexpr double kHighHz = 4000.0;
constexpr std::size_t kBands = 4;

// Onset strength: the level over kLevelBlocks blocks (centred), floored at
// kFloorShare of the level that the loudest tenth of the song's blocks
// exceed, and its rise in log over kRiseBlocks blocks (10 ms: a kick's body
// and a snare's crack both build up within it).
constexpr std::size_t kLevelBlocks = 5;
constexpr double kFloorShare = 0.01;
constexpr double kLoudShare = 0.9;
constexpr std::size_t kRiseBlocks = 10;

// The fold: smoothed over 9 bins (±4 ms, the spread of a drummer's or a
// humanised sequencer's timing); a band's strength counts from
// kAgreementFloor of its mean up, so a phase where one band is silent
// scores low but not minus infinity.  At most kMostBins bins a period.
constexpr std::size_t kFoldBins = 9;
constexpr double kAgreementFloor = 0.05;
constexpr std::size_t kMostBins = 20000;

// The rise over kRiseBlocks after a level averaged over kLevelBlocks peaks
// about 3 ms after the attack, measured on rendered songs of drums, bass and
// chords (where the attack is where the level first rises 12 dB).
constexpr double kAttackLag = 0.003;

using band_filters::high_pass;
using band_filters::low_pass;

struct BandEnergies {
  double block_secs = 0.0;
  std::array<std::vector<double>, kBands> energy;  // per block: low, low-mid, high-mid, high
};

BandEnergies band_energies(std::span<const float> mono, double rate) {
  BandEnergies out;
  const std::size_t slow_block =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kBlockSecs * rate / kSlowDecimation)));
  const std::size_t block = slow_block * kSlowDecimation;
  out.block_secs = static_cast<double>(block) / rate;
  const std::size_t blocks = mono.size() / block;
  for (auto& e : out.energy) e.assign(blocks, 0.0);
  const double fast_rate = rate / kFastDecimation, slow_rate = rate / kSlowDecimation;
  platform::Biquad low = low_pass(kLowHz, slow_rate);
  platform::Biquad low_mid_high = high_pass(kLowHz, slow_rate), low_mid_low = low_pass(kMidHz, slow_rate);
  platform::Biquad high_mid_high = high_pass(kMidHz, fast_rate), high_mid_low = low_pass(kHighHz, fast_rate);
  constexpr std::size_t kFastPerSlow = kSlowDecimation / kFastDecimation;
  float before = 0.0f, last = 0.0f;
  const float* x = mono.data();
  for (std::size_t b = 0; b < blocks; ++b) {
    double e_low = 0.0, e_low_mid = 0.0, e_high_mid = 0.0, e_high = 0.0;
    for (std::size_t j = 0; j < slow_block; ++j) {
      float slow_sum = 0.0f;
      for (std::size_t f = 0; f < kFastPerSlow; ++f, x += kFastDecimation) {
        float sum = 0.0f;
        for (std::size_t d = 0; d < kFastDecimation; ++d) {
          const float second = x[d] - 2.0f * last + before;
          e_high += static_cast<double>(second) * second;
          before = last;
          last = x[d];
          sum += x[d];
        }
        const double hm = high_mid_low(high_mid_high(sum / static_cast<float>(kFastDecimation)));
        e_high_mid += hm * hm;
        slow_sum += sum;
      }
      const double r = slow_sum / static_cast<float>(kSlowDecimation);
      const double l = low(r);
      const double lm = low_mid_low(low_mid_high(r));
      e_low += l * l;
      e_low_mid += lm * lm;
    }
    out.energy[0][b] = e_low;
    out.energy[1][b] = e_low_mid;
    out.energy[2][b] = e_high_mid;
    out.energy[3][b] = e_high;
  }
  return out;
}

// The onset strength of one band's block energies (see the file comment);
// empty for a silent band.
std::vector<double> onset_strength(const std::vector<double>& energy) {
  const std::size_t n = energy.size();
  std::vector<double> sums(n + 1, 0.0);
  for (std::size_t b = 0; b < n; ++b) sums[b + 1] = sums[b] + energy[b];
  std::vector<double> level(n);
  const std::size_t half = kLevelBlocks / 2;
  for (std::size_t b = 0; b < n; ++b) {
    const std::size_t from = b > half ? b - half : 0, to = std::min(n, b + half + 1);
    level[b] = (sums[to] - sums[from]) / static_cast<double>(to - from);
  }
  std::vector<double> sorted = level;
  const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(kLoudShare * static_cast<double>(n - 1));
  std::nth_element(sorted.begin(), at, sorted.end());
  const double floor = kFloorShare * *at;
  if (!(floor > 0.0) || !std::isfinite(floor)) return {};
  for (double& l : level) l = std::log(l + floor);
  std::vector<double> onset(n, 0.0);
  for (std::size_t b = kRiseBlocks; b < n; ++b) onset[b] = std::max(0.0, level[b] - level[b - kRiseBlocks]);
  return onset;
}

}  // namespace

double band_phase(std::span<const float> mono, std::uint32_t sample_rate, double period) {
  if (sample_rate == 0 || !(period > 0.0) || !std::isfinite(period)) return 0.0;
  const BandEnergies e = band_energies(mono, sample_rate);
  const std::size_t blocks = e.energy[0].size();
  if (blocks <= kRiseBlocks) return 0.0;
  const auto bins =
      static_cast<std::size_t>(std::clamp(std::round(period / e.block_secs), 1.0, static_cast<double>(kMostBins)));
  std::vector<std::size_t> bin_of(blocks);
  std::vector<double> count(bins, 0.0);
  // The place of each block within the period, carried from block to block
  // and renewed every period so that no error accumulates.
  double start = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const double t = static_cast<double>(b) * e.block_secs;
    if (t - start >= period) start = t - std::fmod(t, period);
    const double place = (t - start) / period;
    bin_of[b] = std::min(bins - 1, static_cast<std::size_t>(place * static_cast<double>(bins)));
    count[bin_of[b]] += 1.0;
  }
  std::vector<double> agreement(bins, 0.0);
  std::vector<double> folded(bins), smoothed(bins);
  bool any = false;
  for (const std::vector<double>& energy : e.energy) {
    const std::vector<double> onset = onset_strength(energy);
    if (onset.empty()) continue;
    std::fill(folded.begin(), folded.end(), 0.0);
    for (std::size_t b = 0; b < blocks; ++b) folded[bin_of[b]] += onset[b];
    for (std::size_t j = 0; j < bins; ++j) folded[j] = count[j] > 0.0 ? folded[j] / count[j] : 0.0;
    // Circular moving average; a period of fewer bins than the window is
    // taken as it is.
    if (bins > kFoldBins) {
      const std::size_t half = kFoldBins / 2;
      for (std::size_t j = 0; j < bins; ++j) {
        double s = 0.0;
        for (std::size_t d = 0; d < kFoldBins; ++d) s += folded[(j + bins + d - half) % bins];
        smoothed[j] = s / static_cast<double>(kFoldBins);
      }
    } else {
      smoothed = folded;
    }
    double mean = 0.0;
    for (double v : smoothed) mean += v;
    mean /= static_cast<double>(bins);
    if (!(mean > 0.0)) continue;
    any = true;
    for (std::size_t j = 0; j < bins; ++j) agreement[j] += std::log(kAgreementFloor + smoothed[j] / mean);
  }
  if (!any) return 0.0;
  const auto best = static_cast<std::size_t>(std::max_element(agreement.begin(), agreement.end()) - agreement.begin());
  const double phase = (static_cast<double>(best) + 0.5) * period / static_cast<double>(bins) - kAttackLag;
  const double wrapped = std::fmod(phase, period);
  return wrapped < 0.0 ? wrapped + period : wrapped;
}

}  // namespace engine::beat_grid
