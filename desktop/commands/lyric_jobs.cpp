// The blocking jobs of the lyric tools: transcription and word candidates.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "desktop/commands/base64.h"
#include "desktop/commands/jobs.h"
#include "engine/analysis/decoder.h"
#include "engine/lyrics/word_labeler.h"
#include "engine/mixing/wav_stereo.h"
#include "platform/regular_file.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

// ASCII only, so a character that passes fits in one char when file_safe_word casts it.
bool ascii_letter_or_digit(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// Path text for the page: ill-formed UTF-8 replaced.
std::string path_text(const fs::path& path) {
  return platform::unicode::encode_utf8(platform::unicode::decode_utf8(path.native()));
}

}  // namespace

// Works on code points, not bytes, so "don't" gives "don_t" and a single "é" gives one underscore.
// Different words can give the same text, and an empty word stays empty.
std::string file_safe_word(std::string_view word) {
  std::string out;
  for (const char32_t c : platform::unicode::decode_utf8(word)) {
    out += ascii_letter_or_digit(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

// Tries the source file first when asked, then the decoded audio. If both attempts fail, the
// second error is returned and the first is only printed.
std::expected<TranscribedLyrics, std::string> lyrics_job(LyricsJobInput input) {
  if (input.use_vocal_stem && input.source_path) {
    auto from_file =
        engine::vocals::extract_lyrics_from_path(*input.source_path, input.model_path, true, input.separate_vocals);
    // The flag is what the extractor reports, not the use_vocal_stem that was asked for.
    if (from_file) return TranscribedLyrics{std::move(from_file->lyrics), from_file->vocals_used};
    // The decoded song would miss the model just the same.
    if (from_file.error().kind() == engine::vocals::LyricsError::Kind::ModelNotFound) {
      return std::unexpected(from_file.error().text());
    }
    const std::string shown = platform::unicode::printable(from_file.error().text());
    std::fprintf(stderr, "[Corvane] Demucs path failed (%s); falling back to in-memory audio\n", shown.c_str());
  }
  // Used when input.audio is null, so the null pointer is not dereferenced.
  const engine::AudioData silence;
  auto lyrics = engine::vocals::extract_lyrics_with_model(input.audio ? *input.audio : silence, input.model_path);
  if (!lyrics) return std::unexpected(lyrics.error().text());
  return TranscribedLyrics{std::move(*lyrics), false};
}

// Decodes the song once, then cuts, writes and encodes one snippet per candidate. The first
// failure ends the job without any candidates, but snippets already written stay in the folder.
std::expected<WordCandidatesResponse, std::string> word_candidates_job(WordCandidatesJobInput input) {
  auto audio = engine::decoder::decode_file(input.song_path);
  if (!audio) return std::unexpected("decode: " + audio.error().text());
  const auto candidates =
      engine::word_labeler::candidates_for_word(audio->mono, audio->sample_rate, input.raw_time_secs);
  WordCandidatesResponse out;
  out.song_id = input.song_id;
  out.raw_time_secs = input.raw_time_secs;
  // Song 7, word "don't" and kind "raw" give "7-don_t-raw.wav". The time is not in the name, so
  // another occurrence of the word in that song uses the same names.
  const std::string stem = std::to_string(input.song_id) + "-" + file_safe_word(input.word) + "-";
  for (const auto& candidate : candidates) {
    const auto snippet = engine::word_labeler::snippet_around(audio->mono, audio->sample_rate, candidate.time,
                                                              input.pre_secs, input.post_secs);
    const std::string kind(candidate_kind_text(candidate.kind));
    const fs::path file = input.snippet_folder / (stem + kind + ".wav");
    // The snippet is cut from the mono signal, so both channels get the same samples.
    if (auto w = engine::crossfade::write_wav_stereo(file, snippet.samples, snippet.samples, snippet.sample_rate); !w) {
      return std::unexpected("wav write: " + w.error());
    }
    // Reading the file back makes the Base64 text cover its exact bytes, header included.
    auto bytes = platform::read_regular_file(file);
    if (!bytes) return std::unexpected("wav read-back: " + bytes.error());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    out.candidates.push_back(
        {kind, candidate.time, path_text(file), base64_encode_bytes(std::span(data, bytes->size()))});
  }
  out.word = std::move(input.word);
  return out;
}

}  // namespace desktop::commands
