// Word-timed lyric transcription with the whisper.cpp speech-recognition
// library: the song's mono mix at 16 kHz goes through an English-only model
// in a beam-search pass (and, when that yields no word, a greedy pass at
// temperature 0.2); its tokens become words (word_builder.h), which the
// vocal gate filters and snaps to onsets (vocal_gate.h).
//
// Thread rules: runs on the caller's thread and blocks it for the whole
// transcription (seconds to minutes); the library's own worker threads
// number polite_thread_count().  Nothing is kept between calls: the model is
// loaded and freed by each call.  Safe to call from several threads at once.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/analysis/audio_data.h"
#include "engine/lyrics/lyrics.h"
#include "platform/error.h"

namespace engine::vocals {

// Why a transcription failed; text() is what reaches the user:
//   ModelNotFound "Whisper model not found. Download via Settings → Transcription Quality."
//   ModelLoad     "Failed to load Whisper model: {}"   with the model path
//   StateCreate   "Failed to create Whisper state: {}" with the model path
//   Inference     "Whisper inference failed: error {}" with the library's error code
//   Decode        "decode: {}"                         with the decoder's text
enum class LyricsErrorKind { ModelNotFound, ModelLoad, StateCreate, Inference, Decode };

// The fixed text of kind with detail in it (platform::Error's text()).
std::string error_text(LyricsErrorKind kind, const std::string& detail);

using LyricsError = platform::Error<LyricsErrorKind>;

// The speech model file to use: given, when it names an existing file;
// else the first existing one of ggml-medium.en.bin, ggml-small.en.bin,
// ggml-base.en.bin and ggml-tiny.en.bin (in that order) in each of
// "models", "../models" and "../../models" of the working folder, then in
// platform::locations::speech_models_folder().  Nothing when none exists.
std::optional<std::filesystem::path> find_speech_model(const std::optional<std::filesystem::path>& given);

// The timed words of audio's mono samples (resampled linearly to 16 kHz for
// the model; the vocal gate works on the samples at their own rate), with
// the model of find_speech_model(model).  A song without sung words is no
// failure: it gives no words and has_vocals false.
// Errors: ModelNotFound, ModelLoad, StateCreate, Inference (of the first
// pass; a failing second pass leaves the words empty).
std::expected<LyricResult, LyricsError> extract_lyrics_with_model(const AudioData& audio,
                                                                  const std::optional<std::filesystem::path>& model);

// Separates the vocals of a song file: the path of the vocals stem, or
// nothing when the separation is unavailable or fails (it reports its own
// failure).
using VocalSeparator = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;

struct PathLyrics {
  LyricResult lyrics;
  std::optional<std::filesystem::path> vocals_path;  // the stem transcribed, if one was
  bool vocals_used = false;
};

// The timed words of the song file at path.  The model is looked for first
// (find_speech_model): without one the answer is ModelNotFound at once,
// before any separation or decoding.  With use_vocal_stem and a separator
// that yields a vocals stem, the stem is decoded and transcribed and
// has_vocals is true whatever the transcription found; otherwise (no stem
// asked for, no separator, or none yielded) the file itself is.
// Errors: ModelNotFound, Decode for the file decoded, then those of
// extract_lyrics_with_model.
std::expected<PathLyrics, LyricsError> extract_lyrics_from_path(const std::filesystem::path& path,
                                                                const std::optional<std::filesystem::path>& model,
                                                                bool use_vocal_stem,
                                                                const VocalSeparator& separate_vocals);

}  // namespace engine::vocals
