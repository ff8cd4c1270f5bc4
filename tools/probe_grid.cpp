// corvane-probe grid FILE: decodes the file and prints its tempo, beat grid,
// phrase boundaries and sections, one JSON object on one line.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/sections.h"
#include "platform/json.h"
#include "tools/probe_commands.h"
#include "tools/probe_json.h"

namespace probe {

// Also used by analyze, so a change of keys here shows in both subcommands. Starting from array()
// makes an empty list print as [] instead of null.
nlohmann::ordered_json phrases_json(const std::vector<engine::beat_grid::PhraseBoundary>& phrases) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& p : phrases) {
    out.push_back({{"time_secs", p.time_secs},
                   {"bar_index", p.bar_index},
                   {"strength", p.strength},
                   {"period_bars", p.period_bars}});
  }
  return out;
}

// The fields of a section come from the platform's JSON conversion, unlike those of a phrase,
// which are listed by hand above.
nlohmann::ordered_json sections_json(const std::vector<engine::beat_grid::Section>& sections) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& s : sections) out.push_back(platform::json::to_json(s));
  return out;
}

// The order of the stages is fixed by their inputs: the onset bands give the tempo, the tempo goes
// into the grid, the grid into the phrases, and both grid and phrases into the sections.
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
  // Only the sizes of the beat lists are printed here; analyze prints the lists themselves.
  out["beat_count"] = grid.beats.size();
  out["downbeat_count"] = grid.downbeats.size();
  out["phrases"] = phrases_json(phrases);
  out["sections"] = sections_json(sections);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
