// JSON forms of the mixing records that DJ style profile files store and
// the page receives: ScoreWeights (by its field table, score_weights.h, which
// also reads it back), DjStyle, EqMode, StemEnvelope and StemEnvelopes
// (whose defaults, nesting and tagged form the field tables do not express).
// Keys are written in declaration order; numbers that are not finite are
// written as null (and so do not read back).
//
// The readers, of the two records a profile holds, take one JSON text.  A
// repeated key of the record fails the read; keys the record does not know
// are ignored.  Errors are "invalid EQ mode: " or "invalid stem envelopes: "
// followed by the cause.
//
// Thread rules: pure; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/mixing/crossfade.h"
#include "engine/mixing/dj_style.h"
#include "engine/mixing/score_weights.h"

namespace engine::mixing {

// Compact (no blanks), or pretty with two-space indentation and no final
// line feed.
enum class JsonLayout { Compact, Pretty };

// An object with the eight number keys "bpm", "key", "energy", "frequency",
// "rhythm", "beat_position", "phrase", "bar_energy".
std::string to_json(const dj_profile::ScoreWeights& weights, JsonLayout layout);

// The style's name as a JSON string, e.g. "FilterSweep".
std::string to_json(djstyles::DjStyle style);

// "Off", or {"Dj": "<style>"}.
std::string to_json(const crossfade::EqMode& mode);
// "Off", {"Off": null} or {"Dj": "<style>"}, the style exactly one of the
// nine names (case-sensitive); an object of any other shape, or "Dj"
// without a style, fails.
std::expected<crossfade::EqMode, std::string> eq_mode_from_json(std::string_view text);

// An object with the number keys "delay_frac", "duration_scale", "gain",
// "pan".
std::string to_json(const crossfade::StemEnvelope& envelope, JsonLayout layout);

// An object with the keys "drums", "bass", "vocals", "other", each a stem
// envelope as above.
std::string to_json(const crossfade::StemEnvelopes& envelopes, JsonLayout layout);
// All four keys required.  Each envelope: "delay_frac" and "duration_scale"
// required, "gain" 1.0 and "pan" 0.0 when absent; also an array of two to
// four numbers in key order with the same defaults for the missing tail.  A
// fault inside an envelope is prefixed with its key ("bass: missing key
// \"duration_scale\"").
std::expected<crossfade::StemEnvelopes, std::string> stem_envelopes_from_json(std::string_view text);

}  // namespace engine::mixing
