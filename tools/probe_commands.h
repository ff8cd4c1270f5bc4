// Subcommands of corvane-probe.  Each prints one JSON value on standard
// output (an object; an array for vocals) and returns the process exit status.  The dispatcher decodes the
// file for those that take its audio; analyze decodes it itself; those that
// take their own arguments return 2 when the arguments are wrong, and the
// dispatcher then prints the usage.
#pragma once

#include <span>
#include <string>

#include "engine/analysis/audio_data.h"

namespace probe {

int tempo(const engine::AudioData& audio);
int key(const engine::AudioData& audio);
int grid(const engine::AudioData& audio);
int vocals(const engine::AudioData& audio);
int analyze(const std::string& path);
int drums(std::span<char* const> args);
int pad(std::span<char* const> args);
int stretch(std::span<char* const> args);
int lyrics(std::span<char* const> args);
int transition(std::span<char* const> args);

}  // namespace probe
