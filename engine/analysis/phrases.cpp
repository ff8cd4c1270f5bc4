// Phrase boundaries where the music changes, on the song's phrase grid.
//
// E are the bar energies (per_bar_energy), n their number.  At every bar j
// from 4 to n − 4 the p bars before j are compared with the p bars from j,
// for p = kPhraseLengths (4, then 8), where j ≥ p and j + p ≤ n:
//   similarity  the cosine of the two sides' energy patterns, which must
//               be above kMinSimilarity (never so for a silent side, as
//               bar_energy_similarity has it);
//   change      the mean of |E[j + i] − E[j − p + i]| over i < p: how much
//               the level or the pattern moves from one side to the other,
//               bar against its counterpart.
// Bar energies are positive, so in steady music the cosine is close to 1 at
// every bar; what marks the start of a phrase is the change.  Bar j is a
// boundary for length p when its change is
//   - a local maximum over the bars (no smaller than at j − 1, larger than
//     at j + 1, a bar where p does not fit counting as no change),
//   - at least kChangeOverTypical times the song's typical change from one
//     bar to the next (the median of |E[b + 1] − E[b]|) and at least
//     kMinChange of the mean bar energy, and
//   - on the phrase grid: j ≡ g (mod kGridBars), g being the offset whose
//     bars passing the other tests sum the largest changes (the lowest
//     offset on a tie).
// Of the lengths that pass, the first is taken and 8 replaces 4 only with a
// strictly greater similarity; strength is the taken similarity.
#include "engine/analysis/phrases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace engine::beat_grid {
namespace {

constexpr std::array<std::size_t, 2> kPhraseLengths = {4, 8};
constexpr double kMinSimilarity = 0.65;
// Fewer bars than this hold no phrase boundary.
constexpr std::size_t kMinBars = 8;
// A change this many times the typical bar-to-bar change, and this fraction
// of the mean bar energy, is a change of section rather than the movement
// within one (a chord loop, a fill).
constexpr double kChangeOverTypical = 3.0;
constexpr double kMinChange = 0.1;
// Phrases start every so many bars from the grid's offset.
constexpr std::size_t kGridBars = 4;

bool fits(std::size_t n, std::size_t j, std::size_t p) { return j >= p && j + p <= n && j >= kPhraseLengths[0]; }

// The change at bar j for length p (see the file's comment); 0 where p does
// not fit.
double change(std::span<const double> e, std::size_t j, std::size_t p) {
  if (!fits(e.size(), j, p)) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < p; ++i) sum += std::abs(e[j + i] - e[j - p + i]);
  return sum / static_cast<double>(p);
}

// The smallest change that can mark a boundary in e.
double change_threshold(std::span<const double> e) {
  std::vector<double> steps;
  steps.reserve(e.size());
  double total = 0.0;
  for (std::size_t b = 0; b < e.size(); ++b) {
    total += e[b];
    if (b + 1 < e.size()) steps.push_back(std::abs(e[b + 1] - e[b]));
  }
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  const double typical = steps.empty() ? 0.0 : *middle;
  return std::max(kChangeOverTypical * typical, kMinChange * total / static_cast<double>(e.size()));
}

}  // namespace

std::vector<PhraseBoundary> detect_phrases(std::span<const float> mono, std::uint32_t sample_rate,
                                           const BeatGrid& grid) {
  const std::vector<double> e = per_bar_energy(mono, sample_rate, grid);
  const std::size_t n = e.size();
  std::vector<PhraseBoundary> phrases;
  if (n < kMinBars) return phrases;
  const double threshold = change_threshold(e);
  struct Candidate {
    PhraseBoundary boundary;
    double change;
  };
  std::vector<Candidate> candidates;
  for (std::size_t j = kPhraseLengths[0]; j + kPhraseLengths[0] <= n; ++j) {
    std::optional<Candidate> taken;
    for (std::size_t p : kPhraseLengths) {
      if (!fits(n, j, p)) continue;
      const double here = change(e, j, p);
      const bool peak = here >= change(e, j - 1, p) && here > change(e, j + 1, p);
      if (!peak || here < threshold) continue;
      const std::optional<double> s = bar_energy_similarity(std::span(e).subspan(j - p, p), std::span(e).subspan(j, p));
      if (!s || !(*s > kMinSimilarity)) continue;
      if (!taken || *s > taken->boundary.strength) {
        taken = Candidate{PhraseBoundary{bar_time(grid, j), j, *s, p}, here};
      }
    }
    if (taken) candidates.push_back(*taken);
  }
  // The phrase grid: the offset whose candidates hold the most change.
  std::array<double, kGridBars> sums{};
  for (const Candidate& c : candidates) sums[c.boundary.bar_index % kGridBars] += c.change;
  const auto offset = static_cast<std::size_t>(std::max_element(sums.begin(), sums.end()) - sums.begin());
  for (const Candidate& c : candidates) {
    if (c.boundary.bar_index % kGridBars == offset) phrases.push_back(c.boundary);
  }
  return phrases;
}

}  // namespace engine::beat_grid
