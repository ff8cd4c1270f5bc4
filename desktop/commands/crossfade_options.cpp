/*
 * Maps the page's optional settings onto engine values along two separate paths. to_config takes
 * only the enabled flag from the stem overrides; their gains, delays, scales and pans reach the
 * engine solely through apply_stem_overrides_to_profile. A caller that wants both effects must use
 * both.
 */
#include "desktop/commands/crossfade_options.h"

#include "engine/mixing/dj_style.h"

namespace desktop::commands {
namespace {

namespace crossfade = engine::crossfade;
using engine::djstyles::DjStyle;

// Values replace rather than multiply: a gain of 0.5 over an envelope's 0.8 gives 0.5, not 0.4.
void merge(crossfade::StemEnvelope& envelope, const std::optional<StemEnvelopeOverride>& change) {
  if (!change) return;
  // An explicit false does not unmute: without a gain, an envelope already at 0 stays at 0.
  if (change->muted.value_or(false)) {
    envelope.gain = 0.0;
  } else if (change->gain) {
    envelope.gain = *change->gain;
  }
  if (change->delay_frac) envelope.delay_frac = *change->delay_frac;
  if (change->duration_scale) envelope.duration_scale = *change->duration_scale;
  if (change->pan) envelope.pan = *change->pan;
}

}  // namespace

std::uint8_t curve_code(const std::optional<std::string>& curve) {
  // An unset optional compares unequal to any text, so it falls through to equal-power without
  // being dereferenced.
  if (curve == "linear") return crossfade::kCurveLinear;
  if (curve == "s-curve") return crossfade::kCurveSCurve;
  return crossfade::kCurveEqualPower;
}

crossfade::EqMode eq_mode(const std::optional<std::string>& dj_style) {
  if (!dj_style) return crossfade::EqMode::with(DjStyle::Smooth);
  if (*dj_style == "none" || *dj_style == "off") return crossfade::EqMode::off();
  return crossfade::EqMode::with(engine::djstyles::style_from_short_text(*dj_style).value_or(DjStyle::Smooth));
}

crossfade::CrossfadeConfig CrossfadeOptions::to_config() const {
  crossfade::CrossfadeConfig config;
  config.max_lead_secs = 15.0;
  config.preferred_exit_time = preferred_exit_time;
  config.preferred_entry_time = preferred_entry_time;
  config.fade_secs = duration_secs.value_or(8.0);
  config.beat_snap = beat_align.value_or(true);
  config.phrase_anchor = true;
  config.stem_aware = stem_overrides && stem_overrides->is_enabled();
  config.curve = curve_code(curve);
  config.eq = eq_mode(dj_style);
  return config;
}

engine::dj_profile::DjStyleProfile apply_stem_overrides_to_profile(engine::dj_profile::DjStyleProfile profile,
                                                                   const StemOverridesPayload* overrides) {
  if (overrides == nullptr || !overrides->is_enabled()) return profile;
  // Enabled overrides that name no stem still store this set and make the profile stem-aware.
  crossfade::StemEnvelopes envelopes = profile.stem_envelopes.value_or(crossfade::kDefaultStemEnvelopes);
  merge(envelopes.vocals, overrides->vocals);
  merge(envelopes.drums, overrides->drums);
  merge(envelopes.bass, overrides->bass);
  merge(envelopes.other, overrides->other);
  profile.stem_envelopes = envelopes;
  profile.stem_aware = true;
  return profile;
}

}  // namespace desktop::commands
