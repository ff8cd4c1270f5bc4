// The result records of the slot analysis commands, as the page receives
// them: JSON objects whose keys follow the tables at the end, floats that
// are not finite written as null.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "platform/json.h"

namespace desktop::commands {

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

// The lower-case texts of the section kinds, as the page shows them: the
// kind's number indexes names.
struct SectionKindTexts {
  static constexpr std::array<std::string_view, 6> names = {"intro", "verse", "chorus", "bridge", "outro", "other"};
};

// The lower-case kind text of a section: the kind's number indexes "intro",
// "verse", "chorus", "bridge", "outro", "other".
std::string section_kind_text(engine::beat_grid::SectionKind kind);

SectionInfo section_info(const engine::beat_grid::Section& section);
PhraseBoundaryInfo phrase_boundary_info(const engine::beat_grid::PhraseBoundary& boundary);

// A record, or a list of records, as the page receives it.
using platform::json::to_json;

}  // namespace desktop::commands

// The JSON forms: one table per record, keys in the page's order.
template <>
struct platform::json::Fields<desktop::commands::ZoneInfo> {
  using R = desktop::commands::ZoneInfo;
  static constexpr std::string_view name = "ZoneInfo";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"start_secs", &R::start_secs}, Field<R, double>{"end_secs", &R::end_secs},
                 Field<R, std::string>{"zone_type", &R::zone_type}, Field<R, double>{"energy", &R::energy}};
};

template <>
struct platform::json::Fields<desktop::commands::SongInfo> {
  using R = desktop::commands::SongInfo;
  static constexpr std::string_view name = "SongInfo";
  static constexpr auto fields = std::tuple{Field<R, double>{"bpm", &R::bpm},
                                            Field<R, double>{"bpm_confidence", &R::bpm_confidence},
                                            Field<R, std::string>{"key", &R::key},
                                            Field<R, std::string>{"camelot", &R::camelot},
                                            Field<R, double>{"key_confidence", &R::key_confidence},
                                            Field<R, double>{"duration_secs", &R::duration_secs},
                                            Field<R, double>{"lufs", &R::lufs},
                                            Field<R, std::uint32_t>{"channels", &R::channels},
                                            Field<R, std::vector<desktop::commands::ZoneInfo>>{"zones", &R::zones}};
};

template <>
struct platform::json::Fields<desktop::commands::SectionInfo> {
  using R = desktop::commands::SectionInfo;
  static constexpr std::string_view name = "SectionInfo";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"kind", &R::kind},
                                            Field<R, std::uint64_t>{"bar_start", &R::bar_start},
                                            Field<R, std::uint64_t>{"bar_end", &R::bar_end},
                                            Field<R, double>{"time_start_secs", &R::time_start_secs},
                                            Field<R, double>{"time_end_secs", &R::time_end_secs},
                                            Field<R, double>{"mean_energy", &R::mean_energy},
                                            Field<R, double>{"confidence", &R::confidence}};
};

template <>
struct platform::json::Fields<desktop::commands::PhraseBoundaryInfo> {
  using R = desktop::commands::PhraseBoundaryInfo;
  static constexpr std::string_view name = "PhraseBoundaryInfo";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"time_secs", &R::time_secs}, Field<R, std::uint64_t>{"bar_index", &R::bar_index},
                 Field<R, double>{"strength", &R::strength}, Field<R, std::uint64_t>{"period_bars", &R::period_bars}};
};
