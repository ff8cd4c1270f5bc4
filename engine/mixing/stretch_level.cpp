/*
 * Measures the power of source and output block by block, turns their ratios into gains and scales
 * the output in place. match_level first takes the powers of all the blocks it needs, then pools
 * neighbouring blocks into gains, then multiplies the samples. The views it measures point into
 * the buffers it scales, so no sample may change before the last power is taken. Blocks are
 * numbered from output sample 0, not from origin, so separate parts share one grid.
 */
#include "engine/mixing/stretch_level.h"

#include <algorithm>
#include <cmath>

namespace engine::time_stretch {
namespace {

constexpr double kBlockSecs = 0.02;
// The gain of a block weighs the blocks within this many of it.
constexpr long kReachBlocks = 5;
// ±3 dB.
constexpr double kMaxGain = 1.4125375446227544;
// A mean square below this is silence, where the gain is 1.
constexpr double kLeastPower = 1e-12;

long block_for(std::uint32_t sample_rate) { return std::max(1L, std::lround(kBlockSecs * sample_rate)); }

// Rounds down for negative a too: at 882 samples a block, output sample 0 lies before the middle
// of block 0, and floor_div(−441, 882) gives −1.
long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The summed squares of every channel's samples [from, to) and how many
// there are.
struct Power {
  double sum = 0.0;
  double count = 0.0;
};

Power power_of(std::span<const std::span<const float>> x, long from, long to) {
  Power p;
  for (std::span<const float> c : x) {
    // A block partly or wholly outside the samples counts only what lies inside, so missing
    // samples do not pass for silence.
    const long lo = std::clamp(from, 0L, static_cast<long>(c.size()));
    const long hi = std::clamp(to, lo, static_cast<long>(c.size()));
    for (long i = lo; i < hi; ++i) {
      const double v = c[static_cast<std::size_t>(i)];
      p.sum += v * v;
    }
    p.count += static_cast<double>(hi - lo);
  }
  return p;
}

}  // namespace

std::size_t level_reach(std::uint32_t sample_rate) {
  return static_cast<std::size_t>((kReachBlocks + 2) * block_for(sample_rate));
}

void match_level(std::span<const std::span<const float>> source, std::size_t len, std::uint32_t sample_rate,
                 double speed_ratio, std::size_t origin, std::size_t from, std::size_t to,
                 std::vector<std::vector<float>>& out) {
  if (from >= to || out.empty()) return;
  const long block = block_for(sample_rate), half = block / 2;
  const long o = static_cast<long>(origin);
  // Blocks whose middles bracket [from, to), and the reach of their gains.
  const long first_gain = floor_div(static_cast<long>(from) - half, block);
  // One block further, because interpolation reads gains[k + 1].
  const long last_gain = floor_div(static_cast<long>(to) - 1 - half, block) + 1;
  const long first = first_gain - kReachBlocks, last = last_gain + kReachBlocks;
  std::vector<std::span<const float>> cut, held;
  for (std::span<const float> x : source) cut.push_back(x.first(std::min(len, x.size())));
  for (const std::vector<float>& y : out) held.emplace_back(y);
  std::vector<Power> in, output;
  for (long b = first; b <= last; ++b) {
    // Neighbouring blocks share a rounded edge, so the source is covered without gap or overlap.
    const auto in_at = [&](long q) { return std::lround(static_cast<double>(q * block) * speed_ratio); };
    in.push_back(power_of(cut, in_at(b), in_at(b + 1)));
    output.push_back(power_of(held, b * block - o, (b + 1) * block - o));
  }
  std::vector<double> gains;
  for (long b = first_gain; b <= last_gain; ++b) {
    Power s, y;
    for (long n = b - kReachBlocks; n <= b + kReachBlocks; ++n) {
      const auto k = static_cast<std::size_t>(n - first);
      s.sum += in[k].sum;
      s.count += in[k].count;
      y.sum += output[k].sum;
      y.count += output[k].count;
    }
    double g = 1.0;
    // A source at 0.02 over an output at 0.01 asks for 1.4142 and is held to 1.4125.
    if (s.count > 0.0 && y.count > 0.0 && y.sum / y.count > kLeastPower) {
      g = std::clamp(std::sqrt((s.sum / s.count) / (y.sum / y.count)), 1.0 / kMaxGain, kMaxGain);
    }
    gains.push_back(g);
  }
  for (long i = static_cast<long>(from); i < static_cast<long>(to); ++i) {
    const long b = floor_div(i - half, block);
    const double t = static_cast<double>(i - half - b * block) / static_cast<double>(block);
    const auto k = static_cast<std::size_t>(b - first_gain);
    const auto g = static_cast<float>(gains[k] + t * (gains[k + 1] - gains[k]));
    for (std::vector<float>& y : out) {
      if (i - o < static_cast<long>(y.size())) y[static_cast<std::size_t>(i - o)] *= g;
    }
  }
}

}  // namespace engine::time_stretch
