#include "desktop/commands/setlist_records.h"

namespace desktop::commands {

engine::setlist::SetlistPick to_setlist_pick(const SetlistTransitionPick& pick) {
  std::uint8_t curve = 1;
  if (pick.curve == "linear") curve = 0;
  if (pick.curve == "s-curve") curve = 2;
  return {pick.exit_time_secs, pick.entry_time_secs, pick.fade_secs, curve};
}

}  // namespace desktop::commands
