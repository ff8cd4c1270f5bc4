// The result records of the DJ profile commands, as the page receives them
// (keys in table order).
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "engine/mixing/dj_profile.h"
#include "platform/json.h"

namespace desktop::commands {

// One profile of the answer of list_dj_profiles; its weights, preferred
// mode and stem envelopes are not shown.
struct DjProfileInfo {
  std::string id;
  std::string name;
  std::string description;
  double fade_secs_min = 0.0;  // seconds
  double fade_secs_max = 0.0;
  bool stem_aware = false;
  bool phrase_anchor = false;
};

// The bounds of the profile's fade range as they are (no ordering check),
// or (2.0, 30.0) when it has none.
std::pair<double, double> fade_range_shown(const engine::dj_profile::DjStyleProfile& profile);

DjProfileInfo dj_profile_info(const engine::dj_profile::DjStyleProfile& profile);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::DjProfileInfo> {
  using R = desktop::commands::DjProfileInfo;
  static constexpr std::string_view name = "DjProfileInfo";
  static constexpr auto fields = std::tuple{
      Field<R, std::string>{"id", &R::id},           Field<R, std::string>{"name", &R::name},
      Field<R, std::string>{"description", &R::description},
      Field<R, double>{"fade_secs_min", &R::fade_secs_min}, Field<R, double>{"fade_secs_max", &R::fade_secs_max},
      Field<R, bool>{"stem_aware", &R::stem_aware}, Field<R, bool>{"phrase_anchor", &R::phrase_anchor}};
};
