/*
 * Passes songs and crossfades in and out of the shared state by reference: readers copy shared
 * pointers under a brief lock, and stores swap in a new value. What a reader took therefore stays
 * alive after a later store replaces it, until its last holder lets go.
 */
#include "desktop/commands/app_state.h"

#include <memory>
#include <utility>

namespace desktop::commands {
namespace {

// Puts value in held's place; the old value is released after the lock, so
// freeing it never holds up a reader.
template <class T>
void replace_unlocked(LockSafe<T>& held, T value) {
  {
    auto guard = held.lock_safe();
    guard->swap(value);
  }
  // value now holds the old one and is released here, unlocked.
}

}  // namespace

AppState::AppState(std::optional<SongLibrary> library) : library(std::move(library)) {}

LockSafe<SlotSong>* AppState::slot(std::string_view name) {
  if (name == "a") return &slot_a;
  if (name == "b") return &slot_b;
  if (name == "inspect") return &slot_inspect;
  return nullptr;
}

// The guard is a temporary that lasts until the end of the return expression, so the reference is
// copied before the slot unlocks.
SharedAnalysis take_analysis(LockSafe<SlotSong>& slot) { return slot.lock_safe()->analysis; }

std::expected<SharedAnalysis, std::string> read_slot(AppState& state, std::string_view slot,
                                                     std::string_view invalid_text, std::string_view empty_text) {
  auto* source = state.slot(slot);
  if (source == nullptr) return std::unexpected(std::string(invalid_text));
  SharedAnalysis analysis = take_analysis(*source);
  if (!analysis) return std::unexpected(std::string(empty_text));
  return analysis;
}

std::expected<std::vector<LibrarySong>, std::string> list_library_songs(AppState& state) {
  return with_library(state, [](const SongLibrary& library) { return library.list_songs(); });
}

std::expected<SongPair, std::string> read_songs_a_b(AppState& state) {
  // Copying the whole SlotSong under one lock keeps analysis and measures from the same store; two
  // separate reads could mix two songs. Slot "b" is locked only after "a" is released, so a store
  // may fall between the two copies.
  SlotSong a = *state.slot_a.lock_safe();
  if (!a.analysis) return std::unexpected(std::string("Song A not analyzed"));
  SlotSong b = *state.slot_b.lock_safe();
  if (!b.analysis) return std::unexpected(std::string("Song B not analyzed"));
  return SongPair{std::move(a.analysis), std::move(b.analysis), std::move(a.measures), std::move(b.measures)};
}

void store_analysis(LockSafe<SlotSong>& slot, SharedAnalysis analysis, SharedMeasures measures,
                    std::optional<platform::FileStamp> stamp) {
  replace_unlocked(slot, SlotSong{std::move(analysis), std::move(measures), stamp});
}

SlotSong find_analysed(AppState& state, const std::filesystem::path& path, const platform::FileStamp& stamp) {
  for (LockSafe<SlotSong>* slot : {&state.slot_a, &state.slot_b, &state.slot_inspect}) {
    SlotSong held = *slot->lock_safe();
    // The null test comes first because source_path is read through the pointer. A slot stored
    // without a stamp does not match, so its song is analysed again.
    if (held.analysis && held.stamp == stamp && held.analysis->source_path == path) return held;
  }
  return {};
}

SharedCrossfade take_crossfade(AppState& state) { return *state.last_crossfade.lock_safe(); }

void store_crossfade(AppState& state, engine::crossfade::CrossfadeResult result) {
  // The shared object is built before the lock is taken, leaving only a pointer swap under it.
  replace_unlocked(state.last_crossfade,
                   SharedCrossfade(std::make_shared<const engine::crossfade::CrossfadeResult>(std::move(result))));
}

}  // namespace desktop::commands
