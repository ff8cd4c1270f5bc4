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

void store_analysis(LockSafe<SharedAnalysis>& slot, SharedAnalysis analysis) {
  {
    auto held = slot.lock_safe();
    held->swap(analysis);
  }
  // analysis now holds the old value and is released here, unlocked.
}

}  // namespace desktop::commands
