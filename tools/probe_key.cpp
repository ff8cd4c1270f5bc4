/*
 * Runs key detection on the mono signal of audio the caller has already decoded, then prints the
 * result as one line of JSON in insertion order.
 */
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/analysis/key.h"
#include "tools/probe_commands.h"

namespace probe {

int key(const engine::AudioData& audio) {
  const engine::key::KeyResult k = engine::key::detect_key(audio.mono, audio.sample_rate);
  nlohmann::ordered_json out;
  out["key"] = k.text();
  out["camelot"] = k.camelot();
  out["key_confidence"] = k.confidence;
  out["chroma"] = k.chroma;
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
