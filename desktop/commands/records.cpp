/*
 * Flattens the engine's analysis, sections and phrase boundaries into records that own their text.
 * Sections and boundaries are filled by position, so their initialisers must keep the member order
 * declared in the header.
 */
#include "desktop/commands/records.h"

#include <array>
#include <string_view>

namespace desktop::commands {

SongInfo analysis_to_info(const engine::SongAnalysis& analysis) {
  SongInfo info;
  info.bpm = analysis.bpm;
  info.bpm_confidence = analysis.bpm_confidence;
  info.key = analysis.key.text();
  info.camelot = analysis.key.camelot();
  info.key_confidence = analysis.key.confidence;
  // Without decoded audio, duration and channel count keep their defaults of 0.
  if (analysis.audio) {
    info.duration_secs = analysis.audio->duration_secs();
    info.channels = analysis.audio->channels;
  }
  info.lufs = analysis.loudness;
  info.zones.reserve(analysis.zones.size());
  for (const auto& z : analysis.zones) {
    info.zones.push_back(ZoneInfo{z.start, z.end, std::string(engine::candidates::to_text(z.kind)), z.score});
  }
  return info;
}

std::string section_kind_text(engine::beat_grid::SectionKind kind) {
  constexpr auto& kTexts = SectionKindTexts::names;
  const auto n = static_cast<std::size_t>(kind);
  // A kind number past the table reads as its last text instead of indexing out of bounds: 4 gives
  // "outro", 5 and 9 both give "other".
  return std::string(n < kTexts.size() ? kTexts[n] : kTexts.back());
}

SectionInfo section_info(const engine::beat_grid::Section& s) {
  return SectionInfo{section_kind_text(s.kind), s.bar_start,   s.bar_end,   s.time_start_secs,
                     s.time_end_secs,           s.mean_energy, s.confidence};
}

PhraseBoundaryInfo phrase_boundary_info(const engine::beat_grid::PhraseBoundary& b) {
  return PhraseBoundaryInfo{b.time_secs, b.bar_index, b.strength, b.period_bars};
}

}  // namespace desktop::commands
