#include "desktop/commands/profile_records.h"

namespace desktop::commands {

std::pair<double, double> fade_range_shown(const engine::dj_profile::DjStyleProfile& profile) {
  return profile.fade_secs_range.value_or(std::pair{2.0, 30.0});
}

DjProfileInfo dj_profile_info(const engine::dj_profile::DjStyleProfile& profile) {
  const auto [low, high] = fade_range_shown(profile);
  return DjProfileInfo{profile.id, profile.name, profile.description, low, high, profile.stem_aware,
                       profile.phrase_anchor};
}

}  // namespace desktop::commands
