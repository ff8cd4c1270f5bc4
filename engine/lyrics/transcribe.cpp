#include "engine/lyrics/transcribe.h"

#include <whisper.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/analysis/decoder.h"
#include "engine/analysis/worker_budget.h"
#include "engine/lyrics/vocal_gate.h"
#include "engine/lyrics/word_builder.h"
#include "platform/locations.h"

namespace engine::vocals {
namespace fs = std::filesystem;
namespace {

constexpr const char* kModelFiles[] = {"ggml-medium.en.bin", "ggml-small.en.bin", "ggml-base.en.bin",
                                       "ggml-tiny.en.bin"};
constexpr const char* kModelFolders[] = {"models", "../models", "../../models"};

constexpr std::uint32_t kModelRate = 16000;
constexpr const char* kLanguage = "en";
constexpr const char* kInitialPrompt = "Song lyrics, rap and pop vocals, full-sentence transcription with punctuation.";
constexpr int kBeamSize = 5;
constexpr float kBeamPatience = 1.0f;
constexpr float kGreedyTemperature = 0.2f;
constexpr float kNoSpeechThreshold = 0.6f;
constexpr std::size_t kAlignmentMemory = 128u * 1024u * 1024u;

struct ContextFree {
  void operator()(whisper_context* c) const { whisper_free(c); }
};
struct StateFree {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};
using Context = std::unique_ptr<whisper_context, ContextFree>;
using State = std::unique_ptr<whisper_state, StateFree>;

// The library prints dozens of untagged lines per load and run; its
// failures reach the caller as null or error returns instead.
void drop_library_log(ggml_log_level, const char*, void*) {}

std::optional<fs::path> first_model_in(const fs::path& folder) {
  std::error_code ec;
  for (const char* file : kModelFiles) {
    const fs::path candidate = folder / file;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

whisper_context_params context_params() {
  whisper_context_params p{};
  p.use_gpu = false;
  p.flash_attn = false;
  p.gpu_device = 0;
  // Alignment heads stay off: their preset depends on the model size, a wrong
  // one crashes the library when the state is made, and their times are not
  // used (token times come from the token timestamps).
  p.dtw_token_timestamps = false;
  p.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  p.dtw_n_top = -1;
  p.dtw_aheads = {0, nullptr};
  p.dtw_mem_size = kAlignmentMemory;
  return p;
}

whisper_full_params pass_params(whisper_sampling_strategy strategy) {
  whisper_full_params p = whisper_full_default_params(strategy);
  if (strategy == WHISPER_SAMPLING_BEAM_SEARCH) {
    p.beam_search.beam_size = kBeamSize;
    p.beam_search.patience = kBeamPatience;
    p.temperature = 0.0f;
  } else {
    p.greedy.best_of = 1;
    p.temperature = kGreedyTemperature;
  }
  p.language = kLanguage;
  p.initial_prompt = kInitialPrompt;
  p.no_context = true;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.token_timestamps = true;
  p.max_len = 1;
  p.no_speech_thold = kNoSpeechThreshold;
  p.n_threads = static_cast<int>(std::min<unsigned>(polite_thread_count(), INT_MAX));
  return p;
}

// One full run over the samples: the words of its tokens, or the library's
// error code.
std::expected<std::vector<TimestampedWord>, int> run_pass(whisper_context* ctx, whisper_state* state,
                                                          whisper_sampling_strategy strategy,
                                                          const std::vector<float>& samples) {
  const whisper_full_params params = pass_params(strategy);
  const int status = whisper_full_with_state(ctx, state, params, samples.data(), static_cast<int>(samples.size()));
  if (status != 0) return std::unexpected(status);
  std::vector<TimestampedWord> words;
  const int segments = whisper_full_n_segments_from_state(state);
  for (int s = 0; s < segments; ++s) {
    const int tokens = whisper_full_n_tokens_from_state(state, s);
    for (int t = 0; t < tokens; ++t) {
      const char* text = whisper_full_get_token_text_from_state(ctx, state, s, t);
      const whisper_token_data data = whisper_full_get_token_data_from_state(state, s, t);
      add_token(words, Token{text != nullptr ? text : "", data.p, data.t0, data.t1});
    }
  }
  return words;
}

// The mono samples at the model's rate.
std::vector<float> model_samples(const AudioData& audio) {
  if (audio.sample_rate == kModelRate) return audio.mono;
  AudioData mono_only;
  mono_only.mono = audio.mono;
  mono_only.sample_rate = audio.sample_rate;
  return mono_only.resample(kModelRate).mono;
}

}  // namespace

// Each kind's fixed text, in LyricsErrorKind order; the detail follows it.
constexpr std::array<std::string_view, 5> kLyricsTexts = {
    "Whisper model not found. Download via Settings → Transcription Quality.",
    "Failed to load Whisper model: ",
    "Failed to create Whisper state: ",
    "Whisper inference failed: error ",
    "decode: ",
};

std::string error_text(LyricsErrorKind kind, const std::string& detail) {
  return platform::prefixed_text(kLyricsTexts, kind, detail);
}

std::optional<fs::path> find_speech_model(const std::optional<fs::path>& given) {
  std::error_code ec;
  if (given && fs::exists(*given, ec)) return given;
  for (const char* folder : kModelFolders) {
    if (auto found = first_model_in(folder)) return found;
  }
  if (const auto folder = platform::locations::speech_models_folder()) return first_model_in(*folder);
  return std::nullopt;
}

std::expected<LyricResult, LyricsError> extract_lyrics_with_model(const AudioData& audio,
                                                                  const std::optional<fs::path>& model) {
  const auto model_path = find_speech_model(model);
  if (!model_path) return std::unexpected(LyricsError(LyricsErrorKind::ModelNotFound, {}));

  // Set once, before the first load; the library keeps it for the process.
  static const bool library_log_dropped = (whisper_log_set(drop_library_log, nullptr), true);
  (void)library_log_dropped;
  const Context ctx(whisper_init_from_file_with_params_no_state(model_path->c_str(), context_params()));
  // The library gives no error text: a failed load returns null and a failed
  // run a bare code, their reasons going only to its log.  The model's path
  // and that code are what the texts can carry.
  if (!ctx) {
    return std::unexpected(LyricsError(LyricsErrorKind::ModelLoad, model_path->string()));
  }
  const State state(whisper_init_state(ctx.get()));
  if (!state) {
    return std::unexpected(LyricsError(LyricsErrorKind::StateCreate, model_path->string()));
  }

  const std::vector<float> samples = model_samples(audio);
  if (samples.empty()) return keep_sung_words({}, audio.mono, audio.sample_rate);
  auto words = run_pass(ctx.get(), state.get(), WHISPER_SAMPLING_BEAM_SEARCH, samples);
  if (!words) {
    return std::unexpected(LyricsError(LyricsErrorKind::Inference, std::to_string(words.error())));
  }
  if (words->empty()) {
    // A fresh state for the greedy pass; when it cannot be made, or the pass
    // fails, the song simply has no words.
    if (const State second(whisper_init_state(ctx.get())); second) {
      if (auto greedy = run_pass(ctx.get(), second.get(), WHISPER_SAMPLING_GREEDY, samples)) words = std::move(greedy);
    }
  }
  return keep_sung_words(std::move(*words), audio.mono, audio.sample_rate);
}

std::expected<PathLyrics, LyricsError> extract_lyrics_from_path(const fs::path& path,
                                                                const std::optional<fs::path>& model,
                                                                bool use_vocal_stem,
                                                                const VocalSeparator& separate_vocals) {
  // Without a model there is nothing to transcribe: say so before a
  // separation of minutes, not after it.
  const auto model_path = find_speech_model(model);
  if (!model_path) return std::unexpected(LyricsError(LyricsErrorKind::ModelNotFound, {}));
  PathLyrics out;
  if (use_vocal_stem && separate_vocals) out.vocals_path = separate_vocals(path);
  out.vocals_used = out.vocals_path.has_value();
  auto audio = decoder::decode_file(out.vocals_used ? *out.vocals_path : path);
  if (!audio) return std::unexpected(LyricsError(LyricsErrorKind::Decode, audio.error().text()));
  auto lyrics = extract_lyrics_with_model(*audio, model_path);
  if (!lyrics) return std::unexpected(std::move(lyrics.error()));
  out.lyrics = std::move(*lyrics);
  if (out.vocals_used) out.lyrics.has_vocals = true;
  return out;
}

}  // namespace engine::vocals
