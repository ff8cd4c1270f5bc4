// The two English speech-recognition model files of the lyric transcription
// (whisper.cpp "ggml" format) in the application's models folder: whether
// each is installed, and its download from the model host, streamed to a
// ".part" file beside it while its SHA-256 is computed, checked against the
// published digest and renamed into place.
//
// A model is installed when its file has exactly the published size; no
// digest is computed for that test.  The host's repository address and the
// published digests are settings (desktop/online/online_settings.h); the
// file names and sizes are fixed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "platform/http.h"
#include "platform/json.h"

namespace desktop::online {

using platform::json::Json;

struct ModelSpec {
  std::string file;    // "ggml-small.en.bin"
  std::string url;     // <repository>/resolve/main/<file>
  std::string sha256;  // published digest, hexadecimal (blanks and case do not matter)
  std::uint64_t size = 0;
};

inline constexpr std::uint64_t kSmallModelSize = 487'614'201;
inline constexpr std::uint64_t kMediumModelSize = 1'533'763'059;
// Progress is reported once more than this many bytes came since the last
// report, and at the last byte.
inline constexpr std::uint64_t kProgressStepBytes = 1'048'576;
inline constexpr const char* kModelUserAgent = "corvane/0.4.2";
// The event of a model download; its payload, a DownloadEvent, is a JSON
// object tagged by "kind".
inline constexpr const char* kModelEvent = "whisper_model_download";

// The default ("ggml-small.en.bin") and studio ("ggml-medium.en.bin")
// models, their address and digest read from the settings now.
ModelSpec default_model_spec();
ModelSpec studio_model_spec();

// <data dir>/com.corvane.app/models/<file>; the bare file name (in the
// working folder) without a data dir.
std::filesystem::path model_path_for(const ModelSpec& spec);
// The file exists and its length is exactly spec.size.
bool is_installed_spec(const ModelSpec& spec);
// The same two for the default model: model_path_for and is_installed_spec
// of default_model_spec().
std::filesystem::path model_path();
bool is_installed();

// The status object, keys in sorted order: expected_size, installed, path,
// size (the present length, 0 when missing or unreadable), url.
Json model_status(const ModelSpec& spec);

// Lower-case hexadecimal, two digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Receives each "whisper_model_download" payload ({"kind":"started",
// "total"}, "progress" with downloaded/total/fraction, "verifying",
// "complete" with path); called on the downloading thread.
using ModelEventSink = std::function<void(const Json&)>;

// Downloads spec into model_path_for(spec) and answers that path.  The body
// goes to <file>.part beside it (truncated, never followed as a link),
// which is renamed over the model path only once the digest matches; a
// mismatch deletes the .part file.  Errors (texts fixed):
//   "model_path has no parent directory"
//   the system's text for a folder that cannot be made or a failed write
//   "download request failed: {transport error}"
//   "Hugging Face returned HTTP {status text}"          (no "started" sent)
//   "create temp file: {error}", "stream error: {error}" (also a body that
//   stalls: slower than stall allows; the .part file is kept, as after any
//   failure but a digest mismatch, and the next download rewrites it)
//   "SHA-256 mismatch on downloaded model. expected={} actual={}"
//   "rename \"{part}\" -> \"{model}\": {error}"
// Blocking; caller's thread.  The "failed" event is the caller's to send.
std::expected<std::filesystem::path, std::string> download_spec_to_disk(
    const ModelSpec& spec, const ModelEventSink& events,
    const platform::http::LowSpeedLimit& stall = platform::http::kStallLimit);
// download_spec_to_disk of the default model (default_model_spec()).
std::expected<std::filesystem::path, std::string> download_to_disk(
    const ModelEventSink& events, const platform::http::LowSpeedLimit& stall = platform::http::kStallLimit);

}  // namespace desktop::online
