/*
 * Converts between the engine's profile types and the flat records exchanged with the page. Both
 * profile summaries take their bounds from fade_range_shown, so a profile shows the same range
 * when listed as when just learnt.
 */
#include "desktop/commands/profile_records.h"

#include "engine/mixing/records_json.h"

namespace desktop::commands {

std::pair<double, double> fade_range_shown(const engine::dj_profile::DjStyleProfile& profile) {
  return profile.fade_secs_range.value_or(std::pair{2.0, 30.0});
}

DjProfileInfo dj_profile_info(const engine::dj_profile::DjStyleProfile& profile) {
  const auto [low, high] = fade_range_shown(profile);
  // Filled by position: the order must follow the struct's declaration, since swapping two
  // neighbours of one type, such as low and high, still compiles.
  return DjProfileInfo{profile.id, profile.name,       profile.description,  low,
                       high,       profile.stem_aware, profile.phrase_anchor};
}

engine::dj_profile_learn::TransitionMarker to_transition_marker(const LearnTransitionMarker& marker) {
  return {marker.time_secs, marker.track_label};
}

LearnedProfileInfo learned_profile_info(const engine::dj_profile_learn::LearnedProfileResult& learnt) {
  const engine::dj_profile::DjStyleProfile& p = learnt.profile;
  const auto [low, high] = fade_range_shown(p);
  // Positional as well; the weights and fingerprints texts are adjacent strings that the compiler
  // cannot tell apart.
  return LearnedProfileInfo{p.id,
                            p.name,
                            p.description,
                            low,
                            high,
                            engine::mixing::to_json(p.weights, engine::mixing::JsonLayout::Compact),
                            platform::json::dump(platform::json::to_json(learnt.fingerprints)),
                            learnt.notes};
}

}  // namespace desktop::commands
