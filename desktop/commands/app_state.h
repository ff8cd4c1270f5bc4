// The commands' shared state: three analysis slots, the last rendered
// crossfade, the song library and the folder of the word snippets, each
// behind a lock of its own.
//
// Every lock is taken through LockSafe::lock_safe.  A holder that fails
// (throws) while holding a lock releases it on the way out, since the guard
// is a scoped object; the next caller takes the lock over and finds the value
// as the failed holder left it.  No command holds two of these locks at once,
// and a slot lock is held only to take or replace a reference, never across
// analysis, rendering, file writes or an await.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "desktop/commands/slot_song.h"
#include "desktop/library/library.h"
#include "engine/engine.h"
#include "engine/mixing/crossfade.h"
#include "session/files.h"

namespace desktop::commands {

// A held lock with access to the value it guards; unlocks when it goes.
template <class T>
class Guard {
 public:
  Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  std::unique_lock<std::mutex> lock_;
  T* value_;
};

// A value behind its own mutex, reachable only through lock_safe.
template <class T>
class LockSafe {
 public:
  LockSafe() = default;
  explicit LockSafe(T initial) : value_(std::move(initial)) {}
  LockSafe(const LockSafe&) = delete;
  LockSafe& operator=(const LockSafe&) = delete;

  // Locks and returns the guard; blocks while another thread holds it.
  // Never fails.
  Guard<T> lock_safe() { return Guard<T>(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

// A rendered crossfade, immutable and shared by reference between the state
// and the commands writing files from it, so a file is written from the
// channels without copying them; null before the first render.
using SharedCrossfade = std::shared_ptr<const engine::crossfade::CrossfadeResult>;

class AppState {
 public:
  // Slots and the last crossfade start empty; library is the one opened at
  // start-up (none only when opening failed).
  explicit AppState(std::optional<SongLibrary> library);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The slot named exactly "a", "b" or "inspect"; nullptr for any other name.
  LockSafe<SlotSong>* slot(std::string_view name);

  LockSafe<SlotSong> slot_a;
  LockSafe<SlotSong> slot_b;
  LockSafe<SlotSong> slot_inspect;
  LockSafe<SharedCrossfade> last_crossfade;
  LockSafe<std::optional<SongLibrary>> library;
  // Serialises the session commands' edits of one file (its own locks,
  // never held with the ones above).
  session::SessionFileLocks session_files;
  // The private temp folder of this run's word snippets, once one is made;
  // a later call for the same song, word and kind replaces the file there.
  LockSafe<std::optional<std::filesystem::path>> word_labels_folder;
};

// A new reference to the slot's analysis (null when empty), taken under the
// slot's lock and released at once.
SharedAnalysis take_analysis(LockSafe<SlotSong>& slot);

// The slot texts that several commands share.
inline constexpr std::string_view kInvalidSlot = "Invalid slot";
inline constexpr std::string_view kInvalidSlotLong = "Invalid slot, use 'a' | 'b' | 'inspect'";
inline constexpr std::string_view kSongNotAnalyzed = "Song not analyzed";

// A new reference to the analysis in the slot named slot: invalid_text for
// a name other than "a", "b" and "inspect", empty_text for an empty slot.
// Each command has its own texts.
std::expected<SharedAnalysis, std::string> read_slot(AppState& state, std::string_view slot,
                                                     std::string_view invalid_text, std::string_view empty_text);

inline constexpr std::string_view kLibraryNotInitialized = "Library not initialized";

// Runs work(library) under the library lock, released on return, and gives
// its answer, a std::expected with a text error.  Error: "Library not
// initialized" when there is no library (work does not run).
template <class Work>
auto with_library(AppState& state, Work work) -> std::invoke_result_t<Work&, const SongLibrary&> {
  const auto library = state.library.lock_safe();
  if (!library->has_value()) return std::unexpected(std::string(kLibraryNotInitialized));
  return work(**library);
}

// Every song of the library (SongLibrary::list_songs, its error text
// unchanged), read under the library lock, which is released on return.
// Error: "Library not initialized" when there is no library.
std::expected<std::vector<LibrarySong>, std::string> list_library_songs(AppState& state);

// The songs of slots "a" (A, the outgoing song) and "b" (B, the incoming
// one), with the measures each slot holds of its song, each slot locked and
// released in turn.  Errors: "Song A not analyzed" when "a" is empty ("b"
// is then not looked at), else "Song B not analyzed".
struct SongPair {
  SharedAnalysis a;
  SharedAnalysis b;
  SharedMeasures measures_a;  // null when slot "a" holds none
  SharedMeasures measures_b;
};
std::expected<SongPair, std::string> read_songs_a_b(AppState& state);

// Puts analysis, with measures (engine::measure_song of it, or null) and
// the stamp of its file (none: unknown), in the slot in place of the old
// song.  The old one is released after the lock, so freeing its audio never
// holds up a reader.
void store_analysis(LockSafe<SlotSong>& slot, SharedAnalysis analysis, SharedMeasures measures = nullptr,
                    std::optional<platform::FileStamp> stamp = std::nullopt);

// The song of one of the slots "a", "b" and "inspect" (looked at in that
// order, each locked in turn) analysed from the file at path while the file
// had stamp: a new reference to it, or an empty SlotSong when no slot holds
// one.  A file unchanged since its analysis need not be analysed again.
SlotSong find_analysed(AppState& state, const std::filesystem::path& path, const platform::FileStamp& stamp);

// A new reference to the last crossfade (null when none), taken under its
// lock and released at once.  A later render replaces the reference, never
// the channels a holder reads.
SharedCrossfade take_crossfade(AppState& state);

// Keeps result as the last crossfade in place of the old one, which is
// released after the lock (and freed once no file is being written from it).
void store_crossfade(AppState& state, engine::crossfade::CrossfadeResult result);

}  // namespace desktop::commands
