// corvane-probe tempo FILE: decodes the file and prints its tempo with the
// stream's shape, one JSON object on one line.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/analysis/bpm.h"
#include "tools/probe_commands.h"

namespace probe {

int tempo(const engine::AudioData& audio) {
  const engine::bpm::TempoEstimate estimate = engine::bpm::detect_bpm(audio.mono, audio.sample_rate);
  nlohmann::ordered_json out;
  out["bpm"] = estimate.bpm;
  out["bpm_confidence"] = estimate.confidence;
  out["sample_rate"] = audio.sample_rate;
  out["channels"] = audio.channels;
  out["frames"] = audio.frames();
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
