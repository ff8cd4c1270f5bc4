// corvane-probe lyrics FILE [--model PATH]: the transcribed words and the
// vocal spans of the file's full mix, or the decoder's or the
// transcription's error text with exit status 1.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/analysis/decoder.h"
#include "engine/lyrics/transcribe.h"
#include "engine/lyrics/vocals.h"
#include "tools/probe_commands.h"
#include "tools/probe_json.h"

namespace probe {

using nlohmann::ordered_json;

// The object keeps its keys in insertion order, so the order of the assignments is the printed
// order, and lyrics() can append its own key after these.
ordered_json lyric_result_json(const engine::LyricResult& lyrics) {
  // Starting as an array makes a result without words print [] instead of null.
  ordered_json words = ordered_json::array();
  for (const auto& w : lyrics.words) {
    ordered_json word;
    word["word"] = w.word;
    word["text"] = w.text;
    word["start"] = w.start;
    word["end"] = w.end;
    word["probability"] = w.probability;
    words.push_back(std::move(word));
  }
  ordered_json out;
  out["words"] = std::move(words);
  out["language"] = lyrics.language;
  out["has_vocals"] = lyrics.has_vocals;
  return out;
}

int lyrics(std::span<char* const> args) {
  std::optional<std::filesystem::path> model;
  // FILE has to come first: "song.wav --model m.bin" gives three arguments with the flag at index
  // 1, while a flag without its path gives two and returns 2.
  if (args.size() == 3 && std::strcmp(args[1], "--model") == 0) {
    model = args[2];
  } else if (args.size() != 1) {
    return 2;
  }
  const auto decoded = engine::decoder::decode_file(args[0]);
  if (!decoded) {
    std::fprintf(stderr, "%s\n", decoded.error().text().c_str());
    return 1;
  }
  // Refers into decoded, which must stay alive as long as audio is used.
  const engine::AudioData& audio = *decoded;
  // Without --model the path is passed on empty.
  const auto result = engine::vocals::extract_lyrics_with_model(audio, model);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text().c_str());
    return 1;
  }
  ordered_json spans = ordered_json::array();
  // The spans come from a separate pass over the mono signal, so they are listed whatever
  // has_vocals says.
  for (const auto& s : engine::vocals::detect_vocal_segments(audio.mono, audio.sample_rate)) {
    ordered_json span;
    span["start"] = s.start;
    span["end"] = s.end;
    span["energy"] = s.energy;
    spans.push_back(std::move(span));
  }
  ordered_json out = lyric_result_json(*result);
  out["vocal_spans"] = std::move(spans);
  // Standard output is written only here, so a failed run leaves it empty.
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

}  // namespace probe
