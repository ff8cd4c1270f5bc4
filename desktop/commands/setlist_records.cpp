/*
 * Carries ranked transitions from the engine to the page and chosen picks the other way.
 */
#include "desktop/commands/setlist_records.h"

namespace desktop::commands {

TransitionOption transition_option_info(const engine::TransitionOption& option) {
  const engine::scorer::ScoredTransition& s = option.scored;
  // Values are matched by position, so this order must follow the members of the record; two
  // swapped scores would still compile.
  return {option.rank,
          option.exit_time,
          option.entry_time,
          s.total,
          s.energy,
          s.frequency,
          s.rhythm,
          s.beat_position,
          s.phrase,
          s.bar_energy,
          std::string(engine::candidates::to_text(s.pair.zone_a.kind)),
          std::string(engine::candidates::to_text(s.pair.zone_b.kind))};
}

engine::setlist::SetlistPick to_setlist_pick(const SetlistTransitionPick& pick) {
  // An absent curve equals neither name below, so it keeps 1.
  std::uint8_t curve = 1;
  if (pick.curve == "linear") curve = 0;
  if (pick.curve == "s-curve") curve = 2;
  return {pick.exit_time_secs, pick.entry_time_secs, pick.fade_secs, curve};
}

}  // namespace desktop::commands
