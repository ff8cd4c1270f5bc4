// Subcommands of corvane-probe.  Each prints one JSON object on standard
// output and returns the process exit status.  The dispatcher decodes the
// file for those that take its audio; analyze decodes it itself.
#pragma once

#include <string>

#include "engine/analysis/audio_data.h"

namespace probe {

int tempo(const engine::AudioData& audio);
int key(const engine::AudioData& audio);
int grid(const engine::AudioData& audio);
int analyze(const std::string& path);

}  // namespace probe
