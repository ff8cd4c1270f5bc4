// The blocking jobs that commands hand to the runtime's blocking pool.  Each
// takes owned inputs (or shared, read-only analyses, never a lock), runs to
// its end on the calling thread and returns its result by value.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/lyric_records.h"
#include "desktop/commands/setlist_records.h"
#include "desktop/commands/slot_song.h"
#include "engine/engine.h"
#include "engine/lyrics/transcribe.h"
#include "engine/mixing/crossfade.h"
#include "engine/mixing/dj_profile.h"
#include "engine/mixing/dj_profile_learn.h"
#include "engine/mixing/section_match.h"
#include "engine/mixing/song_measures.h"

namespace desktop::commands {

// The whole analysis of one audio file (engine::analyze_song), its
// DecoderError passed on unchanged.  Takes seconds per song.
std::expected<engine::SongAnalysis, engine::DecoderError> analyze_file_job(std::filesystem::path path);

// The song of one audio file for a slot: its analysis (analyze_file_job,
// the same error), the finder's measures of it (engine::measure_song),
// which add a few tens of milliseconds to the seconds of the analysis and
// spare every render of the song the passes over it, and the file's stamp
// taken before it was read (none when it could not be taken).
std::expected<SlotSong, engine::DecoderError> load_song_job(std::filesystem::path path);

// One song of a set as its transition options need it: the analysis
// without its samples (its audio keeps the sample rate and channel count
// but holds no frame) and the finder's measures of it, which stand in for
// the samples: the options found with them are those of the whole analysis
// to the last bit.
struct MeasuredSong {
  engine::SongAnalysis analysis;
  engine::SongMeasures measures;
};

// The measured songs of the set's files, one after another in order: each
// analysed (engine::analyze_song), measured (engine::measure_song) and its
// samples let go before the next file is read, so that a set of any length
// holds the samples of one song at a time.  The first failure stops the job
// with "analyze {path}: {decoder error}"; the files after it are not read.
std::expected<std::vector<MeasuredSong>, std::string> setlist_analyze_job(std::vector<std::filesystem::path> paths);

// One song of a set as its library names it.
struct SetlistSong {
  std::filesystem::path path;
  std::int64_t id = 0;
  std::string title;
};

// The ranked options of each neighbouring pair of measured songs (i,
// i + 1), in set order: find_transition_options_with_profile with
// max(max_options, 1), the profile (the default weights without one) and
// the two songs' measures, each pair's record carrying the ids and titles
// of songs i and i + 1 (songs in the same order as measured).  Empty for
// fewer than two songs; no error result.
std::vector<SequenceTransitionInfo> setlist_options_job(std::optional<engine::dj_profile::DjStyleProfile> profile,
                                                        std::vector<MeasuredSong> measured,
                                                        std::vector<SetlistSong> songs, std::uint64_t max_options);

// What a set-list render made.
struct SetlistRender {
  std::uint64_t frames = 0;    // per channel
  double duration_secs = 0.0;  // frames ÷ sample_rate
  float peak = 0.0f;           // largest |sample| of left, then right; a NaN never wins
  std::uint32_t sample_rate = 0;
};

// Analyses paths in order (the first failure stops it as in
// setlist_analyze_job), keeping every song's samples, resamples every song
// to the first song's rate, joins them through picks (engine::setlist) and writes
// the mix to out_path as a two-channel 32-bit float WAV file at that rate.
// The file is written whole or not at all (through the atomic WAV writer):
// out_path is either left as it was or replaced, a link there replaced, not
// followed.  Errors: those of setlist_analyze_job; the render's texts
// unchanged; "write_wav: " and the writer's text.
std::expected<SetlistRender, std::string> setlist_render_job(std::filesystem::path out_path,
                                                             std::vector<std::filesystem::path> paths,
                                                             std::vector<SetlistTransitionPick> picks);

// Every section index in the section cache folder (read_all_indexes);
// empty when that folder is missing or cannot be made.
std::vector<engine::SongIndex> section_index_load_job();

// What lyrics_job transcribes from.
struct LyricsJobInput {
  std::optional<std::filesystem::path> source_path;  // the analysed file, when known
  std::optional<std::filesystem::path> model_path;   // find_whisper_model's; none: the engine's own search
  engine::SharedAudio audio;                         // the slot's decoded song; null counts as silence
  bool use_vocal_stem = false;                       // try the separated vocals first (needs source_path)
  engine::vocals::VocalSeparator separate_vocals;    // the stem separator, for use_vocal_stem
};

struct TranscribedLyrics {
  engine::LyricResult lyrics;
  bool vocal_stem_used = false;  // the words come from the separated vocal stem
};

// The song's timed words.  With use_vocal_stem, the song file is
// transcribed through engine::vocals::extract_lyrics_from_path (its vocal
// stem when the separator yields one); no speech model answers the
// engine's "Whisper model not found…" at once, before any separation; any
// other failure writes "[Corvane] Demucs path failed ({error}); falling
// back to in-memory audio" to standard error and the decoded audio is
// transcribed instead, as it is without use_vocal_stem.  Error: the
// transcription's text of that last step.
// Takes seconds to minutes.
std::expected<TranscribedLyrics, std::string> lyrics_job(LyricsJobInput input);

// What word_candidates_job proposes candidates for.
struct WordCandidatesJobInput {
  std::filesystem::path song_path;
  std::int64_t song_id = 0;
  std::string word;
  double raw_time_secs = 0.0;
  double pre_secs = 0.05;                // snippet length before each candidate, seconds
  double post_secs = 0.35;               // and after it
  std::filesystem::path snippet_folder;  // the run's private folder (platform::locations::word_labels_folder)
};

// Decodes the song once, finds the word's candidate starts
// (engine::word_labeler) and writes a snippet around each to the snippet
// folder as "{song id}-{word}-{kind}.wav" (file_safe_word): a two-channel
// 32-bit float WAV file, the snippet in both channels, replacing a file of
// the same name.  Each candidate carries its file's path and its bytes in
// Base64.  The first failure ends the job: "decode: {}", "wav write: {}" or
// "wav read-back: {}" with the cause; snippets already written stay.
std::expected<WordCandidatesResponse, std::string> word_candidates_job(WordCandidatesJobInput input);

// The file-name form of a word: each code point that is not an ASCII
// letter or digit (and each ill-formed UTF-8 sequence) becomes one "_".
std::string file_safe_word(std::string_view word);

// The transition from a into b rendered with the profile (already merged
// with the page's stem overrides) through find_transition_with_profile,
// with the measures the slots hold of them.  No error result; a stem-aware
// render may wait minutes for the separator.
engine::crossfade::CrossfadeResult profile_render_job(SlotSong a, SlotSong b, engine::crossfade::CrossfadeConfig config,
                                                      engine::dj_profile::DjStyleProfile profile);

// A DJ style profile learnt from the recorded mix at mix_path and the
// user's markers, in their order (learn_profile_from_mix), its LearnError
// passed on unchanged; the profile carries id and name as given.  Decodes
// and analyses the whole mix, so it takes seconds for a long one; writes
// nothing.
std::expected<engine::dj_profile_learn::LearnedProfileResult, engine::dj_profile_learn::LearnError> learn_profile_job(
    std::filesystem::path mix_path, std::vector<engine::dj_profile_learn::TransitionMarker> markers,
    std::string profile_id, std::string profile_name);

}  // namespace desktop::commands
