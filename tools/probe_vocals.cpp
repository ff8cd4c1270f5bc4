// corvane-probe vocals FILE: the vocal spans of the file's full mix as a
// JSON array of {"start_secs", "end_secs"}, so that the vocal gate can be
// checked on a recording without a speech model.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/lyrics/vocals.h"
#include "tools/probe_commands.h"

namespace probe {

int vocals(const engine::AudioData& audio) {
  nlohmann::ordered_json spans = nlohmann::ordered_json::array();
  for (const auto& s : engine::vocals::detect_vocal_segments(audio.mono, audio.sample_rate)) {
    spans.push_back({{"start_secs", s.start}, {"end_secs", s.end}});
  }
  std::printf("%s\n", spans.dump(2).c_str());
  return 0;
}

}  // namespace probe
