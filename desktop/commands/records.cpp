#include "desktop/commands/records.h"

#include <array>
#include <string_view>

namespace desktop::commands {

using platform::json::number;

SongInfo analysis_to_info(const engine::SongAnalysis& analysis) {
  SongInfo info;
  info.bpm = analysis.bpm;
  info.bpm_confidence = analysis.bpm_confidence;
  info.key = analysis.key.text();
  info.camelot = analysis.key.camelot();
  info.key_confidence = analysis.key.confidence;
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
  static constexpr std::array<std::string_view, 6> kTexts = {"intro", "verse", "chorus", "bridge", "outro", "other"};
  const auto n = static_cast<std::size_t>(kind);
  return std::string(n < kTexts.size() ? kTexts[n] : kTexts.back());
}

SectionInfo section_info(const engine::beat_grid::Section& s) {
  return SectionInfo{section_kind_text(s.kind), s.bar_start,     s.bar_end,     s.time_start_secs,
                     s.time_end_secs,           s.mean_energy, s.confidence};
}

PhraseBoundaryInfo phrase_boundary_info(const engine::beat_grid::PhraseBoundary& b) {
  return PhraseBoundaryInfo{b.time_secs, b.bar_index, b.strength, b.period_bars};
}

Json to_json(const ZoneInfo& z) {
  Json j = Json::object();
  j["start_secs"] = number(z.start_secs);
  j["end_secs"] = number(z.end_secs);
  j["zone_type"] = z.zone_type;
  j["energy"] = number(z.energy);
  return j;
}

Json to_json(const SongInfo& s) {
  Json j = Json::object();
  j["bpm"] = number(s.bpm);
  j["bpm_confidence"] = number(s.bpm_confidence);
  j["key"] = s.key;
  j["camelot"] = s.camelot;
  j["key_confidence"] = number(s.key_confidence);
  j["duration_secs"] = number(s.duration_secs);
  j["lufs"] = number(s.lufs);
  j["channels"] = s.channels;
  j["zones"] = to_json(s.zones);
  return j;
}

Json to_json(const SectionInfo& s) {
  Json j = Json::object();
  j["kind"] = s.kind;
  j["bar_start"] = s.bar_start;
  j["bar_end"] = s.bar_end;
  j["time_start_secs"] = number(s.time_start_secs);
  j["time_end_secs"] = number(s.time_end_secs);
  j["mean_energy"] = number(s.mean_energy);
  j["confidence"] = number(s.confidence);
  return j;
}

Json to_json(const PhraseBoundaryInfo& b) {
  Json j = Json::object();
  j["time_secs"] = number(b.time_secs);
  j["bar_index"] = b.bar_index;
  j["strength"] = number(b.strength);
  j["period_bars"] = b.period_bars;
  return j;
}

}  // namespace desktop::commands
