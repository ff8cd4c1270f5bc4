// Section matching: for one labelled section of an analysed song, the
// sections of the same kind across the library's section indexes that could
// follow or replace it, ranked by tempo, key, energy and length.
//
//   total = 0.3 × bpm + 0.2 × key + 0.3 × energy + 0.2 × duration
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/analysis/key.h"
#include "engine/analysis/sections.h"
#include "engine/engine.h"

namespace engine {

// The section index of one library song: what matching needs of its
// analysis, kept in the section cache so the library need not be analysed
// again.  Field order is the order of its file's keys.
struct SongIndex {
  std::int64_t id = 0;               // the song's id in the song library
  std::uint32_t schema_version = 1;  // layout version; 1 when built
  double bpm_value = 0.0;
  double bpm_confidence = 0.0;
  std::uint8_t pitch_class = 0;  // tonic, 0 = C … 11 = B
  std::uint8_t mode = 0;         // 0 major, 1 minor
  double key_confidence = 0.0;
  std::vector<beat_grid::Section> sections;  // in song order

  // The index of song id from its analysis: schema version 1, the tempo,
  // the key and a copy of the sections.
  static SongIndex from_analysis(std::int64_t id, const SongAnalysis& analysis);
};

namespace section_match {

// The four partial scores of a candidate section, each 0 … 1.
struct SectionScores {
  double bpm_score = 0.0;       // 1 at equal tempi, 0 at 20 % apart or more (no half/double credit)
  double key_score = 0.0;       // score_key_proximity
  double energy_score = 0.0;    // (smaller ÷ larger mean energy) ÷ 0.85, at most 1
  double duration_score = 0.0;  // 1 − |bar count difference| ÷ 16, at least 0
};

// One ranked match.
struct SectionMatch {
  std::int64_t song_id = 0;
  std::size_t section_index = 0;  // in that song's sections
  beat_grid::SectionKind kind = beat_grid::SectionKind::Other;
  double time_start_secs = 0.0;
  double time_end_secs = 0.0;
  double bpm_score = 0.0;
  double key_score = 0.0;
  double energy_score = 0.0;
  double duration_score = 0.0;
  double total_score = 0.0;
};

// The Camelot closeness of two keys: 1.0 for equal codes, 0.75 for the same
// letter one step apart on the twelve-step wheel (12 and 1 are neighbours),
// 0.4 for the same number with the other letter, else 0.2.
double score_key_proximity(const key::KeyResult& a, const key::KeyResult& b);

// The partial scores of candidate against query, or nothing when their kinds
// differ.  A query tempo of 0 or less scores every candidate tempo 1.
std::optional<SectionScores> score_section_match(const beat_grid::Section& query, double query_bpm,
                                                 const key::KeyResult& query_key, const beat_grid::Section& candidate,
                                                 double candidate_bpm, const key::KeyResult& candidate_key);

// The best matches of query's section section_index among every section of
// every index (the query's own song included when it is listed), best total
// first; equal totals, and totals that do not compare, keep index order,
// then section order.  At most max_count; empty when section_index is out of
// range.  A stored key is rebuilt from its pitch class modulo 12 and its
// mode (non-zero meaning minor).
std::vector<SectionMatch> find_best_section_matches_library(const SongAnalysis& query, std::size_t section_index,
                                                            std::span<const SongIndex> library, std::size_t max_count);

}  // namespace section_match
}  // namespace engine
