/*
 * Ranks the sections of a library of song indexes by how well they match one section of an
 * analysed song. The search rebuilds each song's key from its stored numbers, sends the song's
 * sections one by one through the pair scorer, and weights the four partial scores into a total.
 * The pair scorer drops sections of another kind before any arithmetic. Sorting and cutting come
 * last, once the whole library has been scored.
 */
#include "engine/mixing/section_match.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {

// Key and mode are stored as their enumerator numbers. stored_key reads any non-zero mode as
// minor, so the round trip relies on Major being enumerator 0.
SongIndex SongIndex::from_analysis(std::int64_t id, const SongAnalysis& analysis) {
  SongIndex index;
  index.id = id;
  index.schema_version = 1;
  index.bpm_value = analysis.bpm;
  index.bpm_confidence = analysis.bpm_confidence;
  index.pitch_class = static_cast<std::uint8_t>(analysis.key.tonic);
  index.mode = static_cast<std::uint8_t>(analysis.key.mode);
  index.key_confidence = analysis.key.confidence;
  index.sections = analysis.sections;
  return index;
}

namespace section_match {
namespace {

constexpr double kBpmTolerance = 0.2;      // tempo ratio off by this much scores 0
constexpr double kEnergyFullRatio = 0.85;  // energy ratio from which the score is 1
constexpr double kBarTolerance = 16.0;     // bar count difference that scores 0
// Keeps the larger energy above zero when it divides: two silent sections both count as 1e-9 and
// so have ratio 1.
constexpr double kEnergyFloor = 1e-9;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

key::KeyResult stored_key(const SongIndex& index) {
  key::KeyResult k;
  k.tonic = key::pitch_class_from_number(index.pitch_class);
  k.mode = index.mode != 0 ? key::Mode::Minor : key::Mode::Major;
  return k;
}

double energy_of(const beat_grid::Section& s) {
  // NaN needs its own test, since NaN < kEnergyFloor is false and would let it through.
  return std::isnan(s.mean_energy) || s.mean_energy < kEnergyFloor ? kEnergyFloor : s.mean_energy;
}

double bars_of(const beat_grid::Section& s) {
  // Converted before subtracting, so an end before its start gives a negative count and cannot
  // wrap.
  return static_cast<double>(s.bar_end) - static_cast<double>(s.bar_start);
}

}  // namespace

double score_key_proximity(const key::KeyResult& a, const key::KeyResult& b) {
  const std::string ca = a.camelot(), cb = b.camelot();
  if (ca == cb) return 1.0;
  // A code is a number and one closing letter, so "12A" gives 12.
  const int na = std::stoi(ca.substr(0, ca.size() - 1));
  const int nb = std::stoi(cb.substr(0, cb.size() - 1));
  const bool same_letter = ca.back() == cb.back();
  const int apart = std::abs(na - nb);
  // The second term goes round the wheel: 12 and 1 are 11 apart one way and 12 − 11 = 1 the other.
  if (same_letter && std::min(apart, 12 - apart) == 1) return 0.75;
  if (!same_letter && na == nb) return 0.4;
  return 0.2;
}

std::optional<SectionScores> score_section_match(const beat_grid::Section& query, double query_bpm,
                                                 const key::KeyResult& query_key, const beat_grid::Section& candidate,
                                                 double candidate_bpm, const key::KeyResult& candidate_key) {
  if (query.kind != candidate.kind) return std::nullopt;
  SectionScores s;
  // Relative to the query, so swapping the songs can change the score. Query 120 with candidate
  // 126 gives d = 0.05 and a score of 1 − 0.05 / 0.2 = 0.75.
  const double d = query_bpm > 0.0 ? std::fabs(candidate_bpm / query_bpm) - 1.0 : 0.0;
  s.bpm_score = clamp01(1.0 - std::fabs(d) / kBpmTolerance);
  s.key_score = score_key_proximity(query_key, candidate_key);
  const double eq = energy_of(query), ec = energy_of(candidate);
  // Energies 0.6 and 0.8 have ratio 0.75, which scores 0.75 / 0.85, about 0.88.
  s.energy_score = std::min(std::min(eq, ec) / std::max(eq, ec) / kEnergyFullRatio, 1.0);
  // 8 bars against 16 score 1 − 8 / 16 = 0.5.
  s.duration_score = clamp01(1.0 - std::fabs(bars_of(query) - bars_of(candidate)) / kBarTolerance);
  return s;
}

std::vector<SectionMatch> find_best_section_matches_library(const SongAnalysis& query, std::size_t section_index,
                                                            std::span<const SongIndex> library, std::size_t max_count) {
  std::vector<SectionMatch> matches;
  if (section_index >= query.sections.size()) return matches;
  const beat_grid::Section& q = query.sections[section_index];
  for (const SongIndex& index : library) {
    const key::KeyResult candidate_key = stored_key(index);
    for (std::size_t i = 0; i < index.sections.size(); ++i) {
      const beat_grid::Section& c = index.sections[i];
      const auto scores = score_section_match(q, query.bpm, query.key, c, index.bpm_value, candidate_key);
      if (!scores) continue;
      // The weights add up to 1, so partial scores within 0 … 1 keep the total there too. Scores
      // 0.75, 1, 0.8 and 0.5 give 0.225 + 0.2 + 0.24 + 0.1 = 0.765.
      const double total =
          0.3 * scores->bpm_score + 0.2 * scores->key_score + 0.3 * scores->energy_score + 0.2 * scores->duration_score;
      matches.push_back({index.id, i, c.kind, c.time_start_secs, c.time_end_secs, scores->bpm_score, scores->key_score,
                         scores->energy_score, scores->duration_score, total});
    }
  }
  // A total that is not a number sorts after every number and keeps its
  // place among its like: compared with > alone it would break the sort's
  // ordering rule.
  std::stable_sort(matches.begin(), matches.end(), [](const SectionMatch& a, const SectionMatch& b) {
    if (std::isnan(a.total_score)) return false;
    if (std::isnan(b.total_score)) return true;
    return a.total_score > b.total_score;
  });
  // Cut only after sorting, so the best remain; a max_count of 0 leaves none.
  if (matches.size() > max_count) matches.resize(max_count);
  return matches;
}

}  // namespace section_match
}  // namespace engine
