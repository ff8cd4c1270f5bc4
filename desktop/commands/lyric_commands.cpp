// The lyric transcription command: analyze_lyrics transcribes the song in
// slot "a" or "b" on a blocking worker, measures its vocal segments on the
// task and, given the song's library id, stores the words.  The slot lock
// and the library lock are each held only for their own step.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/jobs.h"
#include "desktop/commands/lyric_records.h"
#include "desktop/commands/model_search.h"
#include "engine/analysis/demucs.h"
#include "engine/lyrics/vocals.h"
#include "platform/unicode.h"

namespace desktop::commands {
namespace {

constexpr const char* kJoinPrefix = "Thread error: ";

// Only the jam's two slots; "inspect" is refused too.
LockSafe<SlotSong>* lyric_slot(AppState& state, std::string_view name) {
  if (name == "a") return &state.slot_a;
  if (name == "b") return &state.slot_b;
  return nullptr;
}

// The words replace the song's stored ones; without a library nothing is
// stored.  The answer does not depend on it: a failure is only written to
// standard error.
void store_words(AppState& state, std::int64_t song_id, const std::vector<engine::TimestampedWord>& words) {
  const std::vector<TimestampedWordData> rows = library_words(words);
  std::expected<void, std::string> stored;
  {
    const auto library = state.library.lock_safe();
    if (!library->has_value()) return;
    stored = (*library)->store_lyrics(song_id, rows);
  }
  if (stored) return;
  const std::string shown = platform::unicode::printable(stored.error());
  std::fprintf(stderr, "[Corvane] Lyrics of song %lld not stored: %s\n", static_cast<long long>(song_id),
               shown.c_str());
}

Answer analyze_lyrics(const CommandContext& ctx, std::string slot, std::optional<std::int64_t> song_id) {
  auto* source = lyric_slot(ctx.state, slot);
  if (source == nullptr) return std::unexpected(std::string("Invalid slot, use 'a' or 'b'"));
  const SharedAnalysis analysis = take_analysis(*source);
  if (!analysis) return std::unexpected(std::string("Song not analyzed yet"));

  LyricsJobInput input;
  input.model_path = find_whisper_model();
  input.audio = analysis->audio;
  input.source_path = analysis->source_path;
  // The separator's vocals are tried only when it is installed and the song
  // has a file to separate; lyrics_job falls back to the decoded song.
  input.use_vocal_stem = input.source_path.has_value() && engine::demucs::is_available();
  input.separate_vocals = engine::demucs::try_separate_vocals;
  auto joined =
      await_blocking(ctx, kJoinPrefix, [input = std::move(input)]() mutable { return lyrics_job(std::move(input)); });
  if (!joined) return std::unexpected(std::move(joined.error()));
  if (!*joined) return std::unexpected(std::move(joined->error()));
  const TranscribedLyrics& transcribed = **joined;

  LyricsInfo info;
  if (analysis->audio) {
    info.vocal_segments =
        vocal_segments(engine::vocals::detect_vocal_segments(analysis->audio->mono, analysis->audio->sample_rate));
  }
  for (const auto& s : info.vocal_segments) info.total_vocal_secs += s.end_secs - s.start_secs;
  if (song_id && !transcribed.lyrics.words.empty()) store_words(ctx.state, *song_id, transcribed.lyrics.words);

  info.has_vocals = transcribed.lyrics.has_vocals;
  info.word_count = transcribed.lyrics.words.size();
  info.language = transcribed.lyrics.language;
  info.demucs_used = transcribed.vocal_stem_used;
  return platform::json::to_json(info);
}

}  // namespace

void add_lyric_commands(std::vector<Command>& table) {
  table.push_back(
      command("analyze_lyrics", analyze_lyrics, Key<std::string>{"slot"}, Key<std::optional<std::int64_t>>{"songId"}));
}

}  // namespace desktop::commands
