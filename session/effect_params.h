// What the effects share: reading an effect's parameters, turning times
// and lengths into frame positions, and the normal form of a word.
//
// Every conversion to a frame index saturates: NaN and negative values
// give 0 and values beyond the index range give the largest index, so no
// time or parameter, however wild, reaches an undefined integer conversion
// or wraps around.  Positions are then limited to the buffer by the caller.
//
// Thread rules: pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/effects.h"
#include "session/model.h"

namespace session::effects {

// round(seconds × sample_rate), halves away from zero, saturating as above.
std::size_t frame_at(double seconds, std::uint32_t sample_rate);

// x truncated toward zero, saturating as above.
std::size_t whole_count(double x);

// a + b and a × b, each stopping at the largest index instead of wrapping.
std::size_t add_saturating(std::size_t a, std::size_t b);
std::size_t multiply_saturating(std::size_t a, std::size_t b);

// The frame count F of a buffer: its shortest channel, so that no write
// passes the end of any channel even when a caller hands in uneven ones.
std::size_t buffer_frames(const Buffer& buffer);

// x as an f32: rounded, with magnitudes beyond the f32 range as infinities
// and NaN as NaN (a plain conversion of such a double is undefined).
float to_f32(double x);

// 10^(db / 20) in f32, db narrowed to f32 first.
float decibel_gain(double db);

// A number parameter: the value when `name` holds a number, else
// `fallback` (absent, or a flag or text under that name).
double number_param(const EffectParams& params, std::string_view name, double fallback);
// Whether `name` holds a number.
bool has_number(const EffectParams& params, std::string_view name);
// A text parameter: the text when `name` holds one, else none.
std::optional<std::string_view> text_param(const EffectParams& params, std::string_view name);

// The form under which sung words are compared: leading and trailing
// Unicode White_Space removed, then the full lower-case mapping.
// Punctuation stays.
std::string normalize_effect_word(std::string_view word);

}  // namespace session::effects
