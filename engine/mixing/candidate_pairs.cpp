/*
 * Ranks the ways to leave one song and enter another by scoring each zone of the first with each
 * zone of the second. The tempo and key matches belong to the songs, so they are worked out once
 * before the loops and add the same amount to each pair. Within one call the order therefore comes
 * from the zone bonuses alone; the shared part matters when scores of different song pairs are
 * compared.
 */
#include "engine/mixing/candidate_pairs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/mixing/ranking.h"

namespace engine::candidates {
namespace {

// The pre-score's weights of the tempo and key matches.
constexpr double kBpmWeight = 0.2;
// Both weights plus the largest exit and entry bonus (0.2 + 0.2 + 0.3 + 0.3) make 1.0, so raising
// any of them lifts the score's upper bound.
constexpr double kKeyWeight = 0.2;
// Width of the tempo match: exp(−d² / 50) is about 0.61 five BPM apart.
constexpr double kBpmSpread = 50.0;

struct Bonus {
  double exit, entry;
};

Bonus bonus(ZoneType kind) {
  switch (kind) {
    case ZoneType::EnergyDip:
      return {0.18, 0.12};
    case ZoneType::Intro:
      return {0.015, 0.3};
    case ZoneType::Outro:
      return {0.3, 0.015};
    case ZoneType::Breakdown:
      return {0.21, 0.15};
  }
  // Reached only by a value outside the four kinds above; with no default label a compiler can
  // warn when a new kind is left out.
  return {0.0, 0.0};
}

}  // namespace

double exit_bonus(ZoneType kind) { return bonus(kind).exit; }
double entry_bonus(ZoneType kind) { return bonus(kind).entry; }

std::pair<std::uint32_t, char> parse_camelot(std::string_view code) {
  if (code.empty()) return {0, '\0'};
  std::uint32_t number = 0;
  const std::string_view digits = code.substr(0, code.size() - 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first non-digit without an error, so the end is checked too: "8xA"
  // would otherwise pass as 8.
  if (ec != std::errc() || end != digits.data() + digits.size()) number = 0;
  return {number, code.back()};
}

double bpm_match(double bpm_a, double bpm_b) {
  double best = 0.0;
  // The sign of d drops out in the square. For 140 against 70 the differences are 70, 0 and 105,
  // and the middle one gives 1.
  for (double d : {bpm_a - bpm_b, bpm_a - 2.0 * bpm_b, bpm_a - bpm_b / 2.0}) {
    const double term = std::exp(-(d * d) / kBpmSpread);
    if (!std::isnan(term)) best = std::max(best, term);
  }
  return best;
}

double key_match(std::string_view camelot_a, std::string_view camelot_b) {
  if (camelot_a == camelot_b) return 1.0;
  const auto [number_a, letter_a] = parse_camelot(camelot_a);
  const auto [number_b, letter_b] = parse_camelot(camelot_b);
  if (number_a == number_b) return 0.9;
  if (letter_a != letter_b) return 0.2;
  // Widened to signed before subtracting, since 1 − 12 would wrap around in unsigned arithmetic.
  const std::int64_t apart = std::llabs(static_cast<std::int64_t>(number_a) - static_cast<std::int64_t>(number_b));
  // The shorter way round the wheel: 12A and 1A are 11 apart, and min(11, 1) gives 1.
  const std::int64_t distance = std::min(apart, 12 - apart);
  if (distance == 1) return 0.85;
  if (distance == 2) return 0.5;
  return 0.2;
}

std::vector<CandidatePair> find_candidate_pairs(std::span<const Zone> zones_a, std::span<const Zone> zones_b,
                                                double bpm_a, double bpm_b, const key::KeyResult& key_a,
                                                const key::KeyResult& key_b, std::size_t max_pairs) {
  if (zones_a.empty() || zones_b.empty() || max_pairs == 0) return {};
  const double bpm_score = bpm_match(bpm_a, bpm_b);
  const double key_score = key_match(key_a.camelot(), key_b.camelot());
  std::vector<CandidatePair> pairs;
  pairs.reserve(zones_a.size() * zones_b.size());
  for (const Zone& a : zones_a) {
    for (const Zone& b : zones_b) {
      const double score = kBpmWeight * bpm_score + kKeyWeight * key_score + exit_bonus(a.kind) + entry_bonus(b.kind);
      pairs.push_back({bpm_score, key_score, score, a, b});
    }
  }
  mixing::sort_best_first(pairs, [](const CandidatePair& p) { return p.score; });
  if (pairs.size() > max_pairs) pairs.resize(max_pairs);
  return pairs;
}

}  // namespace engine::candidates
