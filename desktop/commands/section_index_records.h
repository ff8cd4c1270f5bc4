// The result record of match_sections_library, as the page receives it: a
// ranked section match (engine/mixing/section_match.h) as a JSON object
// whose keys follow the table below, its kind as the lower-case text that
// section_kind_text gives.
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "desktop/commands/records.h"
#include "engine/mixing/section_match.h"
#include "platform/json_record.h"

namespace desktop::commands {

// One ranked match of match_sections_library: the engine's SectionMatch.
using LibrarySectionMatchInfo = engine::section_match::SectionMatch;

}  // namespace desktop::commands

template <>
struct platform::json::Fields<engine::section_match::SectionMatch> {
  using R = engine::section_match::SectionMatch;
  static constexpr std::string_view name = "LibrarySectionMatchInfo";
  static constexpr auto fields = std::tuple{
      Field<R, std::int64_t>{"song_id", &R::song_id},
      Field<R, std::size_t>{"section_index", &R::section_index},
      FieldNamed<R, engine::beat_grid::SectionKind, desktop::commands::SectionKindTexts>{"section_kind", &R::kind},
      Field<R, double>{"time_start_secs", &R::time_start_secs},
      Field<R, double>{"time_end_secs", &R::time_end_secs},
      Field<R, double>{"bpm_score", &R::bpm_score},
      Field<R, double>{"key_score", &R::key_score},
      Field<R, double>{"energy_score", &R::energy_score},
      Field<R, double>{"duration_score", &R::duration_score},
      Field<R, double>{"total_score", &R::total_score}};
};
