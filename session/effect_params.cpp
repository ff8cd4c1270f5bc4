/*
 * Turns loosely typed effect parameters and times in seconds into values that buffer code can
 * index and multiply with. Both time and count conversions round or truncate as doubles first and
 * then pass through one saturating cast, while the parameter readers look a name up and accept
 * only the exact stored type.
 */
#include "session/effect_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/float_range.h"
#include "platform/unicode.h"

namespace session::effects {
namespace {

constexpr std::size_t kMaxIndex = std::numeric_limits<std::size_t>::max();
// 2^64 as a double: the first value that no longer fits a 64-bit index.
constexpr double kIndexLimit = 18446744073709551616.0;

std::size_t saturate(double x) {
  // Written as a negated comparison because NaN fails every ordering test; x < 0.0 would let it
  // reach the cast.
  if (!(x > 0.0)) return 0;  // also NaN
  if (x >= kIndexLimit) return kMaxIndex;
  return static_cast<std::size_t>(x);
}

}  // namespace

std::size_t frame_at(double seconds, std::uint32_t sample_rate) {
  // For example, 0.5 s at 44100 Hz gives frame 22050, and -1 s gives frame 0.
  return saturate(std::round(seconds * static_cast<double>(sample_rate)));
}

std::size_t whole_count(double x) { return saturate(std::trunc(x)); }

std::size_t add_saturating(std::size_t a, std::size_t b) {
  std::size_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kMaxIndex : sum;
}

std::size_t multiply_saturating(std::size_t a, std::size_t b) {
  std::size_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kMaxIndex : product;
}

std::size_t buffer_frames(const Buffer& buffer) {
  // front() needs at least one channel.
  if (buffer.empty()) return 0;
  std::size_t frames = buffer.front().size();
  for (const auto& channel : buffer) frames = std::min(frames, channel.size());
  return frames;
}

float to_f32(double x) {
  // NaN fails both range tests and goes through the cast, which keeps it NaN.
  if (x >= platform::kFloatOverflow) return std::numeric_limits<float>::infinity();
  if (x <= -platform::kFloatOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

// 20 dB gives 10, -20 dB about 0.1, and negative infinity 0.
float decibel_gain(double db) { return std::pow(10.0f, to_f32(db) / 20.0f); }

double number_param(const EffectParams& params, std::string_view name, double fallback) {
  const auto it = params.find(std::string(name));
  if (it == params.end()) return fallback;
  if (const double* number = std::get_if<double>(&it->second)) return *number;
  return fallback;
}

bool has_number(const EffectParams& params, std::string_view name) {
  const auto it = params.find(std::string(name));
  return it != params.end() && std::holds_alternative<double>(it->second);
}

std::optional<std::string_view> text_param(const EffectParams& params, std::string_view name) {
  const auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  // The view points into the string held by params, so it must not outlive that entry or a change
  // to it.
  if (const std::string* text = std::get_if<std::string>(&it->second)) return std::string_view(*text);
  return std::nullopt;
}

std::string normalize_effect_word(std::string_view word) {
  return platform::unicode::to_lower(platform::unicode::trim_white_space(word));
}

}  // namespace session::effects
