// corvane-probe drums FILE [--steps N]: decodes the file, lays its beat grid
// and prints the drum hits and each bar's step pattern (16 steps unless
// given), one JSON object on one line.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/decoder.h"
#include "engine/analysis/drums.h"
#include "tools/probe_commands.h"

namespace probe {
namespace {

// An empty optional becomes JSON null, so a step always carries its three keys and a reader can
// tell no hit from a hit of velocity 0.
nlohmann::ordered_json velocity(const std::optional<double>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; }

}  // namespace

int drums(std::span<char* const> args) {
  std::size_t steps = 16;
  // The option is accepted only after FILE, as exactly three arguments; "FILE --steps" without a
  // number falls through to status 2, on which the dispatcher prints the usage.
  if (args.size() == 3 && std::strcmp(args[1], "--steps") == 0) {
    const char* text = args[2];
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), steps);
    // from_chars stops at the first character that is not a digit, so "16x" parses as 16 and is
    // refused because end points at the "x". 64 passes, while 0, 65 and "-1" do not.
    if (ec != std::errc() || *end != '\0' || steps == 0 || steps > 64) return 2;
  } else if (args.size() != 1) {
    return 2;
  }
  auto audio = engine::decoder::decode_file(args[0]);
  if (!audio) {
    std::fprintf(stderr, "%s\n", audio.error().text().c_str());
    return 1;
  }
  const engine::bpm::OnsetBands onsets = engine::bpm::onset_bands(audio->mono, audio->sample_rate);
  const double bpm = engine::bpm::tempo_from_bands(onsets, audio->sample_rate).bpm;
  const auto grid = engine::beat_grid::grid_from_bands(audio->mono, audio->sample_rate, bpm);
  // Hits are found from the audio alone; the grid meets them only in to_step_grid, so a wrong
  // tempo shifts the bars below but not the hit times.
  const auto hits = engine::drums::transcribe_drums(audio->mono, audio->sample_rate);
  const auto bars = engine::drums::to_step_grid(hits, grid, steps);

  nlohmann::ordered_json out;
  out["bpm"] = bpm;
  out["hits"] = nlohmann::ordered_json::array();
  for (const auto& h : hits) {
    // The kind is printed as its enumerator's number, so renumbering that enum changes this
    // output.
    out["hits"].push_back({{"time", h.time}, {"velocity", h.velocity}, {"kind", static_cast<int>(h.kind)}});
  }
  out["bars"] = nlohmann::ordered_json::array();
  for (const auto& bar : bars) {
    nlohmann::ordered_json b;
    b["bar_index"] = bar.bar_index;
    b["time_start_secs"] = bar.time_start_secs;
    b["steps"] = nlohmann::ordered_json::array();
    for (const auto& s : bar.steps) {
      b["steps"].push_back({{"kick", velocity(s.kick)}, {"snare", velocity(s.snare)}, {"hihat", velocity(s.hihat)}});
    }
    out["bars"].push_back(std::move(b));
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
