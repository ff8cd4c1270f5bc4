// Phrase boundaries by bar-energy self-similarity.  At every bar j the
// energies of the kPhraseLengths[0] and then kPhraseLengths[1] bars before j
// are compared with those from j by cosine similarity; a similarity above
// kMinSimilarity marks j as the start of a phrase, the longer length winning
// only with a strictly greater similarity.  Patterns with a sum of squares
// below kSilentEnergy never match.
#include "engine/analysis/beat_grid.h"

#include <array>
#include <cmath>
#include <optional>

namespace engine::beat_grid {
namespace {

constexpr std::array<std::size_t, 2> kPhraseLengths = {4, 8};
constexpr double kMinSimilarity = 0.65;
constexpr double kSilentEnergy = 1e-12;
// Fewer bars than this hold no phrase boundary.
constexpr std::size_t kMinBars = 8;

// Cosine similarity of the p bars before j and the p bars from j; none when
// either side is silent.  Requires p <= j and j + p <= e.size().
std::optional<double> similarity(std::span<const double> e, std::size_t j, std::size_t p) {
  double dot = 0.0;
  double a = 0.0;
  double b = 0.0;
  for (std::size_t i = 0; i < p; ++i) {
    const double before = e[j - p + i];
    const double after = e[j + i];
    dot += before * after;
    a += before * before;
    b += after * after;
  }
  if (a < kSilentEnergy || b < kSilentEnergy) return std::nullopt;
  return dot / (std::sqrt(a) * std::sqrt(b));
}

}  // namespace

std::vector<PhraseBoundary> detect_phrases(std::span<const float> mono, std::uint32_t sample_rate,
                                           const BeatGrid& grid) {
  const std::vector<double> e = per_bar_energy(mono, sample_rate, grid);
  const std::size_t n = e.size();
  std::vector<PhraseBoundary> phrases;
  if (n < kMinBars) return phrases;
  for (std::size_t j = kPhraseLengths[0]; j + kPhraseLengths[0] <= n; ++j) {
    std::optional<PhraseBoundary> taken;
    for (std::size_t p : kPhraseLengths) {
      if (j < p || j + p > n) continue;
      const std::optional<double> s = similarity(e, j, p);
      if (!s || !(*s > kMinSimilarity)) continue;
      if (!taken || *s > taken->strength) taken = PhraseBoundary{bar_time(grid, j), j, *s, p};
    }
    if (taken) phrases.push_back(*taken);
  }
  return phrases;
}

}  // namespace engine::beat_grid
