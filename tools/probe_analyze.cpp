// corvane-probe analyze FILE: the whole song analysis as one JSON object,
// field by field.  The sample vectors are left out (the audio shows its
// rate, channel count and frame count) and the fingerprint shows how many
// hashes it holds rather than the hashes.  When standard error is a
// terminal, each stage the pipeline reports is shown there as it starts,
// so that a long file is not a silent wait.
#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "platform/json.h"
#include "tools/probe_commands.h"
#include "tools/probe_json.h"

namespace probe {
namespace {

using nlohmann::ordered_json;

ordered_json key_json(const engine::key::KeyResult& k) {
  ordered_json out;
  out["chroma"] = k.chroma;
  out["confidence"] = k.confidence;
  out["tonic"] = engine::key::text(k.tonic);
  out["mode"] = engine::key::text(k.mode);
  out["text"] = k.text();
  out["camelot"] = k.camelot();
  return out;
}

ordered_json zones_json(const std::vector<engine::candidates::Zone>& zones) {
  ordered_json out = ordered_json::array();
  for (const auto& z : zones) {
    ordered_json zone;
    zone["start"] = z.start;
    zone["end"] = z.end;
    zone["score"] = z.score;
    zone["kind"] = engine::candidates::to_text(z.kind);
    out.push_back(std::move(zone));
  }
  return out;
}

ordered_json grid_json(const std::optional<engine::beat_grid::BeatGrid>& grid) {
  if (!grid) return nullptr;
  ordered_json out;
  out["beats"] = grid->beats;
  out["downbeats"] = grid->downbeats;
  out["bpm"] = grid->bpm;
  out["first_beat"] = grid->first_beat;
  out["beat_period"] = grid->beat_period;
  return out;
}

// Shows each stage's start, and the end, on standard error.
engine::ProgressReporter terminal_progress() {
  return engine::ProgressReporter([](const engine::Progress& p) {
    if (p.fraction == 0.0 || p.stage == engine::AnalysisStage::Complete) {
      std::fprintf(stderr, "%s\n", p.message.c_str());
    }
  });
}

}  // namespace

int analyze(const std::string& path) {
  const auto result = isatty(STDERR_FILENO) == 1 ? engine::analyze_song_with_progress(path, terminal_progress())
                                                 : engine::analyze_song(path);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text().c_str());
    return 1;
  }
  const engine::SongAnalysis& a = *result;
  ordered_json out;
  ordered_json audio;
  audio["sample_rate"] = a.audio->sample_rate;
  audio["channels"] = a.audio->channels;
  audio["frames"] = a.audio->frames();
  audio["duration_secs"] = a.audio->duration_secs();
  out["audio"] = std::move(audio);
  out["bpm"] = a.bpm;
  out["bpm_confidence"] = a.bpm_confidence;
  out["key"] = key_json(a.key);
  out["zones"] = zones_json(a.zones);
  out["loudness"] = a.loudness;
  out["peak"] = a.peak;
  ordered_json fp;
  fp["hash_count"] = a.fingerprint.hashes.size();
  fp["duration_secs"] = a.fingerprint.duration_secs;
  out["fingerprint"] = std::move(fp);
  out["beat_grid"] = grid_json(a.beat_grid);
  out["phrases"] = phrases_json(a.phrases);
  out["sections"] = sections_json(a.sections);
  out["lyric_result"] = a.lyric_result ? lyric_result_json(*a.lyric_result) : ordered_json(nullptr);
  // A file name need not be UTF-8; JSON text must be.
  out["source_path"] = a.source_path ? platform::json::path_text(*a.source_path) : ordered_json(nullptr);
  std::printf("%s\n", platform::json::dump_pretty(out).c_str());
  return 0;
}

}  // namespace probe
