// Which speech-recognition model file the lyric tools use: the largest
// English model the application's models folder holds (where the model
// downloads put them), else a tiny model in a "models" folder near the
// working folder.
//
// Thread rules: only looks at the file system and writes diagnostic lines
// to standard error; any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace desktop::commands {

// The first candidate that exists (a file or a folder), or nothing:
//  1. "ggml-medium.en.bin", "ggml-small.en.bin", "ggml-base.en.bin" and
//     "ggml-tiny.en.bin", in that order, in the models folder of the
//     application folder under the per-user data dir
//     (platform::locations::speech_models_folder; skipped without a data
//     dir); a hit writes "[Corvane] Found whisper model ({name}) at: {path}";
//  2. "models/ggml-tiny.en.bin", "../models/ggml-tiny.en.bin" and
//     "../../models/ggml-tiny.en.bin" from the working folder, returned as
//     these relative paths;
//  3. "ggml-tiny.en.bin" in that models folder again.
// Each candidate of 2 and 3 first writes "[Corvane] Checking whisper model
// at: {path}" and, when it exists, "[Corvane] Found whisper model at:
// {path}".  Paths in the lines have control characters escaped.  Never fails.
std::optional<std::filesystem::path> find_whisper_model();

}  // namespace desktop::commands
