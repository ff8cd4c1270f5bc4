// What the preview and export commands share with their tests: the preview's
// sample conversion, the search for the audio encoder and the encoder's
// command line.
//
// Thread rules: preview_sample and mp3_encoder_argv are pure; find_ffmpeg
// starts a process and waits for it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop::commands {

// The name of an MP3 export's scratch folders in the temp dir, before the
// process id (platform::run_temp_prefix).
inline constexpr const char* kExportScratchPrefix = "corvane-export-";

// One preview sample: sample × 32767 in 32-bit float, clamped to
// −32768 … 32767 and truncated toward zero; NaN becomes 0.  So 1.0 gives
// 32767, −1.0 gives −32767, 0.5 gives 16383 and −2.0 gives −32768.
// Defined here so the preview's per-sample loop inlines it, and written
// without branches (NaN, unequal to itself, is replaced first) so that loop
// compiles to selects.
inline std::int16_t preview_sample(float sample) {
  const float scaled = sample * 32767.0f;
  const float number = scaled == scaled ? scaled : 0.0f;
  return static_cast<std::int16_t>(std::clamp(number, -32768.0f, 32767.0f));
}

// The encoder "ffmpeg": the name itself when "ffmpeg -version" found on the
// search path exits with status 0 (its output discarded), else the first of
// /opt/homebrew/bin/ffmpeg, /usr/local/bin/ffmpeg and /usr/bin/ffmpeg whose
// metadata can be read; none when neither.
std::optional<std::filesystem::path> find_ffmpeg();

// The encoder's full command line for an MP3 of wav at out: "-v", "error"
// (so that its standard error holds only failures), "-y", "-i", wav,
// "-codec:a", "libmp3lame", "-q:a", "2" and out.  The output is made
// absolute (against the working folder) and given as "file:" + that path,
// so a name the user chose ("-f", "pipe:1", "http://host/x") is always a
// file name to the encoder, never an option or a network address.  Errors:
// the system's text when a relative out cannot be made absolute.
std::expected<std::vector<std::string>, std::string> mp3_encoder_argv(const std::filesystem::path& encoder,
                                                                      const std::filesystem::path& wav,
                                                                      const std::filesystem::path& out);

}  // namespace desktop::commands
