// The result records of the slot analysis commands, as the page receives
// them: JSON objects whose keys follow the field order below, floats that
// are not finite written as null.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/json.h"

namespace desktop::commands {

using Json = platform::json::Json;

// One transition zone of a SongInfo.
struct ZoneInfo {
  double start_secs = 0.0;
  double end_secs = 0.0;
  std::string zone_type;  // "energy dip", "intro", "outro" or "breakdown"
  double energy = 0.0;    // the zone's mean normalised energy
};

// The answer of analyze_song.
struct SongInfo {
  double bpm = 0.0;
  double bpm_confidence = 0.0;
  std::string key;      // "Eb minor" style
  std::string camelot;  // "2A" style
  double key_confidence = 0.0;
  double duration_secs = 0.0;  // mono frames ÷ sample rate
  double lufs = 0.0;           // the analysis loudness, dB
  std::uint32_t channels = 0;  // of the source file
  std::vector<ZoneInfo> zones;
};

// One section of the answer of get_sections.
struct SectionInfo {
  std::string kind;  // "intro", "verse", "chorus", "bridge", "outro" or "other"
  std::uint64_t bar_start = 0;
  std::uint64_t bar_end = 0;  // exclusive
  double time_start_secs = 0.0;
  double time_end_secs = 0.0;
  double mean_energy = 0.0;
  double confidence = 0.0;
};

// One phrase boundary of the answer of get_phrase_boundaries.
struct PhraseBoundaryInfo {
  double time_secs = 0.0;
  std::uint64_t bar_index = 0;
  double strength = 0.0;
  std::uint64_t period_bars = 0;
};

// The page's view of an analysis: tempo, key and its Camelot code, duration
// (0 without audio), loudness, channel count and one ZoneInfo per zone in
// order.
SongInfo analysis_to_info(const engine::SongAnalysis& analysis);

// The lower-case kind text of a section: the kind's number indexes "intro",
// "verse", "chorus", "bridge", "outro", "other".
std::string section_kind_text(engine::beat_grid::SectionKind kind);

SectionInfo section_info(const engine::beat_grid::Section& section);
PhraseBoundaryInfo phrase_boundary_info(const engine::beat_grid::PhraseBoundary& boundary);

Json to_json(const ZoneInfo& info);
Json to_json(const SongInfo& info);
Json to_json(const SectionInfo& info);
Json to_json(const PhraseBoundaryInfo& info);

// A list of records as a JSON array, in order.
template <class T>
Json to_json(const std::vector<T>& list) {
  Json out = Json::array();
  for (const T& item : list) out.push_back(to_json(item));
  return out;
}

}  // namespace desktop::commands
