// A tiny speech model in the whisper.cpp file format, small enough to make
// in a test: an English-only "tiny" model (4 layers, 6 heads, 12 states, the
// 51,864-token vocabulary of which only printable ASCII, " -", " '" and
// " hello" are spelled out; the library names the rest) that the real
// library loads and runs.  It recognises nothing: with random weights it
// decodes only special tokens, and with steered weights it decodes " hello"
// again and again, whatever the audio.
#pragma once

#include <filesystem>

namespace testsupport {

enum class ModelWeights {
  Random,        // small random weights from a fixed seed: no word comes out
  SteeredHello,  // the decoder always prefers " hello", with probability ~1
};

// Writes the model (about 1.4 MB) to path, creating its folder; aborts the
// test on failure.
void write_tiny_whisper_model(const std::filesystem::path& path, ModelWeights weights);

}  // namespace testsupport
