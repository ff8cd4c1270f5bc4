// The page's description of the transition it wants (the argument
// `options` of the three crossfade commands), its conversion into the
// engine's CrossfadeConfig and the merge of its per-stem overrides into a DJ
// style profile.
//
// Every field is optional: an absent key and JSON null both leave it unset.
// Each record is read from an object by key (other keys ignored) or from an
// array of exactly one element per field in the order of its table below
// (7, 5 and 5 elements).  No range is checked: a negative fade length or a
// gain of 3 reach the engine as they are.
//
// Thread rules: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "desktop/commands/args.h"
#include "engine/mixing/crossfade.h"
#include "engine/mixing/dj_profile.h"

namespace desktop::commands {

// The change of one stem's envelope; each value given replaces the
// envelope's, muted true forces the gain to 0.
struct StemEnvelopeOverride {
  std::optional<double> gain;            // linear gain of the stem
  std::optional<double> delay_frac;      // shift of the stem's fade, fraction of the fade length
  std::optional<double> duration_scale;  // factor on the stem's fade length
  std::optional<bool> muted;             // unset counts as false
  std::optional<double> pan;             // −1 left … +1 right
};

struct StemOverridesPayload {
  std::optional<bool> enabled;  // the overrides and a stem render are wanted; unset counts as false
  std::optional<StemEnvelopeOverride> vocals;
  std::optional<StemEnvelopeOverride> drums;
  std::optional<StemEnvelopeOverride> bass;
  std::optional<StemEnvelopeOverride> other;

  bool is_enabled() const { return enabled.value_or(false); }
};

struct CrossfadeOptions {
  std::optional<double> duration_secs;         // fade length, seconds; 8.0 when unset
  std::optional<std::string> curve;            // "linear", "s-curve", else equal-power
  std::optional<std::string> dj_style;         // a style name, "none"/"off" for a plain fade, else Smooth
  std::optional<bool> beat_align;              // snap exit and entry to beats; true when unset
  std::optional<double> preferred_exit_time;   // in song A, seconds
  std::optional<double> preferred_entry_time;  // in song B, seconds
  std::optional<StemOverridesPayload> stem_overrides;

  // No tempos (the finder fills them), a lead of at most 15 s, the preferred
  // points as given, the fade length or 8 s, beat snap as given or on,
  // phrase anchor on, stem-aware exactly when stem_overrides are enabled;
  // curve 0 for "linear", 2 for "s-curve", else 1; the DJ style by its exact
  // (case-sensitive) short name (djstyles::style_from_short_text: "drop",
  // "echo", "filter", …), "none" and "off" a plain fade, any other text or
  // none Smooth.
  engine::crossfade::CrossfadeConfig to_config() const;
};

// The fade curve code of a curve text (to_config's rule).
std::uint8_t curve_code(const std::optional<std::string>& curve);
// The mode of a DJ style text (to_config's rule).
engine::crossfade::EqMode eq_mode(const std::optional<std::string>& dj_style);

// The profile with the overrides merged, when they are given and enabled;
// else the profile unchanged.  The envelopes start from the profile's (or
// the default set when it has none); each stem's given values replace its
// own (muted true makes the gain 0 whatever gain says); the profile then
// carries the merged envelopes and is stem-aware.  Nothing else changes.
engine::dj_profile::DjStyleProfile apply_stem_overrides_to_profile(engine::dj_profile::DjStyleProfile profile,
                                                                   const StemOverridesPayload* overrides);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::StemEnvelopeOverride> {
  using R = desktop::commands::StemEnvelopeOverride;
  static constexpr std::string_view name = "StemEnvelopeOverride";
  static constexpr auto fields = std::tuple{
      Field<R, std::optional<double>>{"gain", &R::gain}, Field<R, std::optional<double>>{"delay_frac", &R::delay_frac},
      Field<R, std::optional<double>>{"duration_scale", &R::duration_scale},
      Field<R, std::optional<bool>>{"muted", &R::muted}, Field<R, std::optional<double>>{"pan", &R::pan}};
};

template <>
struct platform::json::Fields<desktop::commands::StemOverridesPayload> {
  using R = desktop::commands::StemOverridesPayload;
  using Override = std::optional<desktop::commands::StemEnvelopeOverride>;
  static constexpr std::string_view name = "StemOverridesPayload";
  static constexpr auto fields =
      std::tuple{Field<R, std::optional<bool>>{"enabled", &R::enabled}, Field<R, Override>{"vocals", &R::vocals},
                 Field<R, Override>{"drums", &R::drums}, Field<R, Override>{"bass", &R::bass},
                 Field<R, Override>{"other", &R::other}};
};

template <>
struct platform::json::Fields<desktop::commands::CrossfadeOptions> {
  using R = desktop::commands::CrossfadeOptions;
  static constexpr std::string_view name = "CrossfadeOptions";
  static constexpr auto fields = std::tuple{
      Field<R, std::optional<double>>{"duration_secs", &R::duration_secs},
      Field<R, std::optional<std::string>>{"curve", &R::curve},
      Field<R, std::optional<std::string>>{"dj_style", &R::dj_style},
      Field<R, std::optional<bool>>{"beat_align", &R::beat_align},
      Field<R, std::optional<double>>{"preferred_exit_time", &R::preferred_exit_time},
      Field<R, std::optional<double>>{"preferred_entry_time", &R::preferred_entry_time},
      Field<R, std::optional<desktop::commands::StemOverridesPayload>>{"stem_overrides", &R::stem_overrides}};
};
