#include "desktop/commands/app_state.h"

namespace desktop::commands {

AppState::AppState(std::optional<SongLibrary> library) : library(std::move(library)) {}

LockSafe<SharedAnalysis>* AppState::slot(std::string_view name) {
  if (name == "a") return &slot_a;
  if (name == "b") return &slot_b;
  if (name == "inspect") return &slot_inspect;
  return nullptr;
}

SharedAnalysis take_analysis(LockSafe<SharedAnalysis>& slot) { return *slot.lock_safe(); }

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
  SongPair songs{take_analysis(state.slot_a), nullptr};
  if (!songs.a) return std::unexpected(std::string("Song A not analyzed"));
  songs.b = take_analysis(state.slot_b);
  if (!songs.b) return std::unexpected(std::string("Song B not analyzed"));
  return songs;
}

void store_analysis(LockSafe<SharedAnalysis>& slot, SharedAnalysis analysis) {
  {
    auto held = slot.lock_safe();
    held->swap(analysis);
  }
  // analysis now holds the old value and is released here, unlocked.
}

}  // namespace desktop::commands
