/*
 * Builds the fixed DJ style presets, bounds a fade length by a preset's range and connects the
 * mixing records to the platform's JSON layer. Every preset passes through one helper, which
 * derives the stem envelopes from the stem flag, so the two agree when a preset is made. The
 * converter members at the end stand outside the engine namespace because they belong to templates
 * of the platform namespace; they only forward to the mixing functions.
 */
#include "engine/mixing/dj_profile.h"

#include <algorithm>
#include <cmath>

#include "engine/mixing/records_json.h"

namespace engine::dj_profile {
namespace {

using crossfade::EqMode;
using djstyles::DjStyle;

// The parameters run in a different order from the initialiser: here the fade range comes before
// the EQ mode, below it comes after. The initialiser is positional, so its order has to follow
// DjStyleProfile. The default envelopes are filled in only for a stem-aware preset; the others
// hold none.
DjStyleProfile make(std::string id, std::string name, std::string description, ScoreWeights weights,
                    std::optional<std::pair<double, double>> fade_range, std::optional<EqMode> eq, bool stem_aware,
                    bool phrase_anchor) {
  return DjStyleProfile{std::move(id),
                        std::move(name),
                        std::move(description),
                        weights,
                        eq,
                        fade_range,
                        stem_aware,
                        stem_aware ? std::optional(crossfade::kDefaultStemEnvelopes) : std::nullopt,
                        phrase_anchor};
}

}  // namespace

// The eight weights are positional and add up to 1 here and in every other preset, so raising one
// means lowering another to keep that sum. The two closing flags are stem awareness, then phrase
// anchoring.
DjStyleProfile DjStyleProfile::smooth_house() {
  return make("smooth_house", "Smooth house",
              "Long melodic fades anchored to phrase boundaries. Key compatibility matters; key + phrase carry the "
              "picker.",
              {0.08, 0.15, 0.12, 0.18, 0.07, 0.10, 0.20, 0.10}, std::pair{12.0, 24.0},
              EqMode::with(DjStyle::FilterSweep), false, true);
}

DjStyleProfile DjStyleProfile::hiphop_cut() {
  return make("hiphop_cut", "Hip-hop cut",
              "Sharp scratches, very short fades, beat-aligned. Rhythm + downbeat lock dominate the picker.",
              {0.12, 0.05, 0.10, 0.10, 0.22, 0.22, 0.08, 0.11}, std::pair{1.0, 4.0}, EqMode::with(DjStyle::ScratchCut),
              false, false);
}

// Stem-aware, so make gives it the default envelopes; trap_slap is the only other preset that gets
// them.
DjStyleProfile DjStyleProfile::festival_big_room() {
  return make("festival_big_room", "Festival big-room",
              "Drop-into-drop slams. Heavy bar-energy + downbeat alignment, short fades, stems killed early.",
              {0.08, 0.05, 0.18, 0.10, 0.08, 0.18, 0.13, 0.20}, std::pair{3.0, 8.0}, EqMode::with(DjStyle::DoubleDrop),
              true, true);
}

DjStyleProfile DjStyleProfile::techno_hard_cut() {
  return make("techno_hard_cut", "Techno Hard Cut",
              "Phrase-boundary hard cuts, drum-sync priority. Rhythm + beat dominate; very short fades.",
              {0.15, 0.04, 0.10, 0.10, 0.25, 0.24, 0.06, 0.06}, std::pair{0.5, 2.5}, EqMode::with(DjStyle::Drop), false,
              false);
}

DjStyleProfile DjStyleProfile::trap_slap() {
  return make("trap_slap", "Trap Slap",
              "808-aware beat-locked transitions. Beat position + rhythm dominate; stem-aware vocal kill.",
              {0.10, 0.05, 0.15, 0.08, 0.20, 0.26, 0.07, 0.09}, std::pair{2.0, 6.0}, EqMode::with(DjStyle::BeatMash),
              true, false);
}

// Shares the Drop style with techno_hard_cut but turns phrase anchoring on.
DjStyleProfile DjStyleProfile::dnb_rush() {
  return make("dnb_rush", "DnB Rush", "Drop-aligned fast transitions. Rhythm + bar-energy dominate; tight 1-3s fades.",
              {0.14, 0.04, 0.14, 0.08, 0.24, 0.18, 0.08, 0.10}, std::pair{1.0, 3.0}, EqMode::with(DjStyle::Drop), false,
              true);
}

// Has the highest bounds of the presets, so a requested 10 s is raised to 16 s.
DjStyleProfile DjStyleProfile::disco_loop() {
  return make("disco_loop", "Disco loop",
              "Loop-long extended fades with an echo tail. Smooth frequency overlap + sustained energy carry the "
              "picker.",
              {0.08, 0.10, 0.20, 0.22, 0.10, 0.08, 0.12, 0.10}, std::pair{16.0, 32.0}, EqMode::with(DjStyle::EchoOut),
              false, false);
}

DjStyleProfile DjStyleProfile::open_format() {
  return make("open_format", "Open Format",
              "Key-matched, energy-guided, genre-agnostic. Balanced weights with medium fades.",
              {0.10, 0.18, 0.18, 0.14, 0.10, 0.10, 0.12, 0.08}, std::pair{8.0, 16.0},
              EqMode::with(DjStyle::FilterSweep), false, true);
}

// With no range, fade_range_clamp returns the requested length unchanged. The EQ mode is absent
// altogether, which is a different value from a present EqMode::off(). Phrase anchoring stays on.
DjStyleProfile DjStyleProfile::neutral() {
  return make("neutral", "Neutral", "Original engine defaults \u2014 no style bias.",
              {0.08, 0.08, 0.20, 0.17, 0.12, 0.13, 0.10, 0.12}, std::nullopt, std::nullopt, false, true);
}

// Each call builds new values, so a caller may edit its list without touching later ones. A new
// preset has to be added here as well to appear in the list.
std::vector<DjStyleProfile> baked_profiles() {
  return {DjStyleProfile::smooth_house(),    DjStyleProfile::hiphop_cut(),  DjStyleProfile::festival_big_room(),
          DjStyleProfile::techno_hard_cut(), DjStyleProfile::trap_slap(),   DjStyleProfile::dnb_rush(),
          DjStyleProfile::disco_loop(),      DjStyleProfile::open_format(), DjStyleProfile::neutral()};
}

double fade_range_clamp(double fade_secs, const std::optional<std::pair<double, double>>& range) {
  // std::clamp with low above high is undefined; such a range (or one with
  // a NaN or infinite bound) bounds nothing.
  if (!range) return fade_secs;
  const auto [low, high] = *range;
  if (!std::isfinite(low) || !std::isfinite(high) || low > high) return fade_secs;
  // With a range of 1 to 4, 8 becomes 4 and 0.5 becomes 1; equal bounds are allowed and fix the
  // length.
  return std::clamp(fade_secs, low, high);
}

std::string to_json(const DjStyleProfile& profile) { return platform::json::to_text(profile); }

}  // namespace engine::dj_profile

std::string platform::json::Converter<engine::crossfade::EqMode>::write(const engine::crossfade::EqMode& mode) {
  return engine::mixing::to_json(mode);
}

// A failed parse is handed on as the error text from the mixing function, with nothing added.
std::expected<engine::crossfade::EqMode, std::string> platform::json::Converter<engine::crossfade::EqMode>::read(
    std::string_view text) {
  return engine::mixing::eq_mode_from_json(text);
}

// The layout is fixed to Compact here; another layout means calling the mixing function directly.
std::string platform::json::Converter<engine::crossfade::StemEnvelopes>::write(
    const engine::crossfade::StemEnvelopes& envelopes) {
  return engine::mixing::to_json(envelopes, engine::mixing::JsonLayout::Compact);
}

std::expected<engine::crossfade::StemEnvelopes, std::string>
platform::json::Converter<engine::crossfade::StemEnvelopes>::read(std::string_view text) {
  return engine::mixing::stem_envelopes_from_json(text);
}
