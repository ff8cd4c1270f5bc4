// The library commands: adding the song of a slot, listing, reading a song's
// words in two shapes, ranking songs by shared words or rhymes, looking up
// rhyming words, finding the word two songs share, pruning songs whose files
// are gone and clearing everything.  Each holds the library lock across its
// whole library work, on its own task; none uses a blocking worker.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/commands/app_state.h"
#include "desktop/commands/families.h"
#include "desktop/commands/library_records.h"
#include "desktop/commands/shared_word.h"
#include "platform/presence.h"

namespace desktop::commands {
namespace {

constexpr std::int64_t kRhymeMatchLimit = 40;

using Json = platform::json::Json;
using platform::json::to_json;

// The answer of a library call: its value as JSON, or its error text.
template <class T>
Answer answer(std::expected<T, std::string> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  if constexpr (std::is_same_v<T, Json>) {
    return std::move(*value);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return Json(*value);
  } else {
    return to_json(*value);
  }
}

// The path and title are stored exactly as sent: the path is not compared
// with the file that was analysed.  A path holding a NUL is refused by the
// argument reader: the system would read it as the text before the NUL.
Answer library_add(const CommandContext& ctx, std::string slot, std::string title, std::filesystem::path path,
                   std::string source) {
  auto analysis = read_slot(ctx.state, slot, kInvalidSlot, kSongNotAnalyzed);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  return answer(with_library(ctx.state, [&](const SongLibrary& library) {
    return library.add_song(**analysis, path.string(), title, source);
  }));
}

// The list goes into its answer text row by row, as the rows are read: a
// library of thousands of songs is written without a record or a JSON
// value per song.
Answer library_list(const CommandContext& ctx) {
  std::string text = "[";
  auto listed = with_library(ctx.state, [&](const SongLibrary& library) {
    return library.each_song([&](const LibrarySong& song) {
      platform::json::append_text(text, song);
      text += ',';
    });
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (text.size() == 1) {
    text += ']';
  } else {
    text.back() = ']';
  }
  return platform::json::prewritten(text);
}

Answer get_song_lyrics(const CommandContext& ctx, std::int64_t song_id) {
  return answer(with_library(ctx.state, [&](const SongLibrary& library) { return library.get_lyrics(song_id); }));
}

Answer library_get_lyrics(const CommandContext& ctx, std::int64_t song_id) {
  auto words = with_library(ctx.state, [&](const SongLibrary& library) { return library.get_lyrics(song_id); });
  if (!words) return std::unexpected(std::move(words.error()));
  if (words->empty()) return nullptr;
  return to_json(song_lyrics_response(*words));
}

Answer find_word_matches(const CommandContext& ctx, std::int64_t song_id) {
  return answer(
      with_library(ctx.state, [&](const SongLibrary& library) { return library.find_word_matches(song_id); }));
}

Answer find_songs_with_rhyme_matches(const CommandContext& ctx, std::int64_t song_id) {
  return answer(with_library(
      ctx.state, [&](const SongLibrary& library) { return library.find_songs_with_rhyme_matches(song_id); }));
}

Answer find_rhyme_matches(const CommandContext& ctx, std::string word, std::optional<std::int64_t> exclude_song_id) {
  return answer(with_library(ctx.state, [&](const SongLibrary& library) {
    return library.find_rhyme_matches(word, exclude_song_id, kRhymeMatchLimit);
  }));
}

Answer library_clear_all(const CommandContext& ctx) {
  return answer(with_library(ctx.state, [](const SongLibrary& library) { return library.clear_all(); }));
}

// Both songs' words are read, and the word chosen, under one hold of the
// lock, so a song cannot change between the two reads.
Answer get_shared_word(const CommandContext& ctx, std::int64_t song_a, std::int64_t song_b, double near_secs) {
  return answer(with_library(ctx.state, [&](const SongLibrary& library) -> std::expected<Json, std::string> {
    auto a = library.get_lyrics(song_a);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = library.get_lyrics(song_b);
    if (!b) return std::unexpected(std::move(b.error()));
    const auto shared = find_shared_word(*a, *b, near_secs);
    if (!shared) return nullptr;
    return to_json(*shared);
  }));
}

// Songs deleted per transaction by library_prune_missing.
constexpr std::size_t kPruneBatchSongs = 100;

// A song goes only when its file is certainly gone (platform::presence_of):
// a folder that cannot be entered or a drive that is not mounted keeps it,
// counted as kept.  A song whose deletion fails is counted in neither.  Every
// file is looked at before the deletes, which then run in transactions of
// up to kPruneBatchSongs songs, so the database is not held for writing
// across the look-ups.
Answer library_prune_missing(const CommandContext& ctx) {
  return answer(with_library(ctx.state, [](const SongLibrary& library) -> std::expected<LibraryPruneInfo, std::string> {
    auto songs = library.list_songs();
    if (!songs) return std::unexpected(std::move(songs.error()));
    LibraryPruneInfo info;
    std::vector<const LibrarySong*> missing;
    std::vector<std::int64_t> missing_ids;
    for (const LibrarySong& song : *songs) {
      if (platform::presence_of(song.path) != platform::Presence::Absent) {
        ++info.kept;
        continue;
      }
      missing.push_back(&song);
      missing_ids.push_back(song.id);
    }
    // The deletes go in batches, so that no transaction holds the database
    // for longer than the other writers' busy timeout (a song of a few
    // hundred words takes about 15 ms to delete).  A failed batch removes
    // none of its songs.
    const std::span<const std::int64_t> ids(missing_ids);
    for (std::size_t from = 0; from < ids.size(); from += kPruneBatchSongs) {
      const auto batch = ids.subspan(from, std::min(kPruneBatchSongs, ids.size() - from));
      const auto deleted = library.delete_songs(batch).value_or(std::vector<bool>());
      for (std::size_t i = 0; i < deleted.size(); ++i) {
        const LibrarySong& song = *missing[from + i];
        if (deleted[i]) info.removed_titles.push_back(song.title + " (" + song.path + ")");
      }
    }
    info.removed = info.removed_titles.size();
    return info;
  }));
}

}  // namespace

void add_library_commands(std::vector<Command>& table) {
  table.push_back(command("library_add", library_add, Key<std::string>{"slot"}, Key<std::string>{"title"},
                          Key<std::filesystem::path>{"path"}, Key<std::string>{"source"}));
  table.push_back(command("library_list", library_list));
  table.push_back(command("get_song_lyrics", get_song_lyrics, Key<std::int64_t>{"songId"}));
  table.push_back(command("library_get_lyrics", library_get_lyrics, Key<std::int64_t>{"songId"}));
  table.push_back(command("find_word_matches", find_word_matches, Key<std::int64_t>{"songId"}));
  table.push_back(command("find_songs_with_rhyme_matches", find_songs_with_rhyme_matches, Key<std::int64_t>{"songId"}));
  table.push_back(command("find_rhyme_matches", find_rhyme_matches, Key<std::string>{"word"},
                          Key<std::optional<std::int64_t>>{"excludeSongId"}));
  table.push_back(command("library_clear_all", library_clear_all));
  table.push_back(command("library_prune_missing", library_prune_missing));
  table.push_back(command("get_shared_word", get_shared_word, Key<std::int64_t>{"songIdA"},
                          Key<std::int64_t>{"songIdB"}, Key<double>{"nearSecs"}));
}

}  // namespace desktop::commands
