// DJ style profiles: one way of mixing two songs, named.  A profile sets
// how the eight transition-score weights are balanced, which crossfade mode
// it renders with, how long its fades may be, whether it renders from
// separated stems and with which per-stem envelopes, and whether the fade
// start is anchored to a phrase boundary.  Nine are built in; more are
// stored per user (dj_profile_store.h).
//
// Thread rules: plain values and pure functions; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/mixing/crossfade.h"
#include "engine/mixing/score_weights.h"
#include "platform/json_record.h"

namespace engine::dj_profile {

// A plain value.  Where fade_secs_range is present, low ≤ high is expected;
// a profile read from a file may break that, and the finder then ignores
// the range (fade_range_clamp).
struct DjStyleProfile {
  std::string id;                                            // the key of every lookup and the base of its file name
  std::string name;                                          // display name
  std::string description;                                   // one or two sentences for the user
  ScoreWeights weights;                                      // scores the candidate pairs
  std::optional<crossfade::EqMode> preferred_eq;             // replaces the render's mode; absent: the caller's stands
  std::optional<std::pair<double, double>> fade_secs_range;  // (low, high) seconds the fade is clamped into
  bool stem_aware = false;                                   // render from separated stems
  std::optional<crossfade::StemEnvelopes> stem_envelopes;    // absent: the default envelope set
  bool phrase_anchor = false;                                // move the fade start to a phrase boundary

  bool operator==(const DjStyleProfile&) const = default;

  // The built-in profiles, each a new value.
  static DjStyleProfile smooth_house();
  static DjStyleProfile hiphop_cut();
  static DjStyleProfile festival_big_room();
  static DjStyleProfile techno_hard_cut();
  static DjStyleProfile trap_slap();
  static DjStyleProfile dnb_rush();
  static DjStyleProfile disco_loop();
  static DjStyleProfile open_format();
  static DjStyleProfile neutral();
};

// The nine built-in profiles, always in this order: "smooth_house",
// "hiphop_cut", "festival_big_room", "techno_hard_cut", "trap_slap",
// "dnb_rush", "disco_loop", "open_format", "neutral" (the order in which
// profiles are listed and searched).
std::vector<DjStyleProfile> baked_profiles();

// The fade length clamped into the profile's range: below low becomes low,
// above high becomes high.  A range that is absent, not finite or has low
// above high leaves fade_secs as it is.
double fade_range_clamp(double fade_secs, const std::optional<std::pair<double, double>>& range);

// The profile's JSON form: every key, absent optionals as null; numbers in
// the shortest form that reads back as the same 64-bit float ("0.08",
// "12.0").  Compact text.  It reads back with
// platform::json::from_text<DjStyleProfile> (the table below): keys in any
// order, other keys ignored; "preferred_eq", "fade_secs_range" and
// "stem_envelopes" may be missing or null (absent), the other six are
// required; a key given twice fails; also an array of the nine values in
// key order.  Errors start "invalid DJ style profile: " (or the nested
// record's own prefix).
std::string to_json(const DjStyleProfile& profile);

}  // namespace engine::dj_profile

// The JSON forms of the mixing records a profile holds, as fields of its
// table: EqMode and StemEnvelopes by their readers and writers in
// records_json.h.
template <>
struct platform::json::Converter<engine::crossfade::EqMode> {
  static std::string write(const engine::crossfade::EqMode& mode);
  static std::expected<engine::crossfade::EqMode, std::string> read(std::string_view text);
};

template <>
struct platform::json::Converter<engine::crossfade::StemEnvelopes> {
  static std::string write(const engine::crossfade::StemEnvelopes& envelopes);
  static std::expected<engine::crossfade::StemEnvelopes, std::string> read(std::string_view text);
};

template <>
struct platform::json::Fields<engine::dj_profile::DjStyleProfile> {
  using R = engine::dj_profile::DjStyleProfile;
  static constexpr std::string_view name = "DJ style profile";
  static constexpr auto fields = std::tuple{
      Field<R, std::string>{"id", &R::id},
      Field<R, std::string>{"name", &R::name},
      Field<R, std::string>{"description", &R::description},
      Field<R, engine::dj_profile::ScoreWeights>{"weights", &R::weights},
      FieldOr<R, std::optional<engine::crossfade::EqMode>>{"preferred_eq", &R::preferred_eq, std::nullopt},
      FieldOr<R, std::optional<std::pair<double, double>>>{"fade_secs_range", &R::fade_secs_range, std::nullopt},
      Field<R, bool>{"stem_aware", &R::stem_aware},
      FieldOr<R, std::optional<engine::crossfade::StemEnvelopes>>{"stem_envelopes", &R::stem_envelopes, std::nullopt},
      Field<R, bool>{"phrase_anchor", &R::phrase_anchor}};
};
