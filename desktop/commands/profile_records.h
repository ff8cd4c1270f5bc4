// The argument and result records of the DJ profile commands, as the page
// sends and receives them (keys in table order).
//
// Thread rules: pure conversions; none can fail.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/mixing/dj_profile.h"
#include "engine/mixing/dj_profile_learn.h"
#include "platform/json.h"

namespace desktop::commands {

// One element of the markers of learn_dj_profile_from_mix: where the DJ
// moved on to the next track.
struct LearnTransitionMarker {
  double time_secs = 0.0;   // in the mix, seconds from its start
  std::string track_label;  // the user's label of the track that starts there
};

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

// The answer of learn_dj_profile_from_mix: the learnt profile's summary,
// its weights and the mix's fingerprints as compact JSON texts, and the
// learner's notes in its order.
struct LearnedProfileInfo {
  std::string profile_id;
  std::string profile_name;
  std::string description;
  double fade_secs_min = 0.0;  // seconds
  double fade_secs_max = 0.0;
  std::string weights_json;       // ScoreWeights: bpm, key, energy, ... bar_energy
  std::string fingerprints_json;  // an array of TransitionFingerprint objects, in marker order
  std::vector<std::string> notes;
};

// The bounds of the profile's fade range as they are (no ordering check),
// or (2.0, 30.0) when it has none.
std::pair<double, double> fade_range_shown(const engine::dj_profile::DjStyleProfile& profile);

DjProfileInfo dj_profile_info(const engine::dj_profile::DjStyleProfile& profile);

// The engine's marker: the same time and label.
engine::dj_profile_learn::TransitionMarker to_transition_marker(const LearnTransitionMarker& marker);

// The page's summary of what was learnt: id, name, description and fade
// range (fade_range_shown) of its profile, the profile's weights and the
// fingerprints written compact, the notes copied.
LearnedProfileInfo learned_profile_info(const engine::dj_profile_learn::LearnedProfileResult& learnt);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::LearnTransitionMarker> {
  using R = desktop::commands::LearnTransitionMarker;
  static constexpr std::string_view name = "LearnTransitionMarker";
  static constexpr auto fields =
      std::tuple{Field<R, double>{"time_secs", &R::time_secs}, Field<R, std::string>{"track_label", &R::track_label}};
};

template <>
struct platform::json::Fields<desktop::commands::DjProfileInfo> {
  using R = desktop::commands::DjProfileInfo;
  static constexpr std::string_view name = "DjProfileInfo";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"id", &R::id},
                                            Field<R, std::string>{"name", &R::name},
                                            Field<R, std::string>{"description", &R::description},
                                            Field<R, double>{"fade_secs_min", &R::fade_secs_min},
                                            Field<R, double>{"fade_secs_max", &R::fade_secs_max},
                                            Field<R, bool>{"stem_aware", &R::stem_aware},
                                            Field<R, bool>{"phrase_anchor", &R::phrase_anchor}};
};

template <>
struct platform::json::Fields<desktop::commands::LearnedProfileInfo> {
  using R = desktop::commands::LearnedProfileInfo;
  static constexpr std::string_view name = "LearnedProfileInfo";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"profile_id", &R::profile_id},
                                            Field<R, std::string>{"profile_name", &R::profile_name},
                                            Field<R, std::string>{"description", &R::description},
                                            Field<R, double>{"fade_secs_min", &R::fade_secs_min},
                                            Field<R, double>{"fade_secs_max", &R::fade_secs_max},
                                            Field<R, std::string>{"weights_json", &R::weights_json},
                                            Field<R, std::string>{"fingerprints_json", &R::fingerprints_json},
                                            Field<R, std::vector<std::string>>{"notes", &R::notes}};
};
