// corvane-probe grid FILE: decodes the file and prints its tempo, beat grid,
// phrase boundaries and sections, one JSON object on one line.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/sections.h"
#include "platform/json.h"
#include "tools/probe_commands.h"

namespace probe {

int grid(const engine::AudioData& audio) {
  namespace bg = engine::beat_grid;
  const engine::bpm::OnsetBands onsets = engine::bpm::onset_bands(audio.mono, audio.sample_rate);
  const double bpm = engine::bpm::tempo_from_bands(onsets, audio.sample_rate).bpm;
  const bg::BeatGrid grid = bg::grid_from_bands(audio.mono, audio.sample_rate, bpm);
  const std::vector<bg::PhraseBoundary> phrases = bg::detect_phrases(audio.mono, audio.sample_rate, grid);
  const std::vector<bg::Section> sections = bg::detect_sections(audio.mono, audio.sample_rate, grid, phrases);

  nlohmann::ordered_json out;
  out["bpm"] = bpm;
  out["first_beat"] = grid.first_beat;
  out["beat_count"] = grid.beats.size();
  out["downbeat_count"] = grid.downbeats.size();
  out["phrases"] = nlohmann::ordered_json::array();
  for (const auto& p : phrases) {
    nlohmann::ordered_json j;
    j["time_secs"] = p.time_secs;
    j["bar_index"] = p.bar_index;
    j["strength"] = p.strength;
    j["period_bars"] = p.period_bars;
    out["phrases"].push_back(std::move(j));
  }
  out["sections"] = nlohmann::ordered_json::array();
  for (const auto& s : sections) out["sections"].push_back(platform::json::to_json(s));
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
