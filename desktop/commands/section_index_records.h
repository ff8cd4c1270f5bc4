// The result record of match_sections_library, as the page receives it: a
// JSON object whose keys follow the table at the end.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "engine/mixing/section_match.h"
#include "platform/json_record.h"

namespace desktop::commands {

// One library section that could follow or replace the asked-for section.
struct LibrarySectionMatchInfo {
  std::int64_t song_id = 0;
  std::uint64_t section_index = 0;  // in that song's sections, from 0
  std::string section_kind;         // "intro", "verse", "chorus", "bridge", "outro" or "other"
  double time_start_secs = 0.0;
  double time_end_secs = 0.0;
  double bpm_score = 0.0;
  double key_score = 0.0;
  double energy_score = 0.0;
  double duration_score = 0.0;
  double total_score = 0.0;
};

LibrarySectionMatchInfo section_match_info(const engine::section_match::SectionMatch& match);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::LibrarySectionMatchInfo> {
  using R = desktop::commands::LibrarySectionMatchInfo;
  static constexpr std::string_view name = "LibrarySectionMatchInfo";
  static constexpr auto fields = std::tuple{Field<R, std::int64_t>{"song_id", &R::song_id},
                                            Field<R, std::uint64_t>{"section_index", &R::section_index},
                                            Field<R, std::string>{"section_kind", &R::section_kind},
                                            Field<R, double>{"time_start_secs", &R::time_start_secs},
                                            Field<R, double>{"time_end_secs", &R::time_end_secs},
                                            Field<R, double>{"bpm_score", &R::bpm_score},
                                            Field<R, double>{"key_score", &R::key_score},
                                            Field<R, double>{"energy_score", &R::energy_score},
                                            Field<R, double>{"duration_score", &R::duration_score},
                                            Field<R, double>{"total_score", &R::total_score}};
};
