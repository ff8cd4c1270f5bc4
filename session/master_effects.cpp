// Master effects: plain gain, and a tape warp that reads each channel
// through a read head wobbling sinusoidally around its true position,
// interpolating linearly between neighbouring samples.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "session/effect_params.h"
#include "session/effects.h"

namespace session::effects {
namespace {

// 2π as an f32, the unit of the wow frequency.
constexpr float kTwoPi = 6.2831855f;
// The read head's swing per unit of intensity: 1 % of a second.
constexpr float kDepthPerIntensity = 0.01f;
constexpr double kMinWowHz = 0.05;
// One turn of the wobble's phase, in radians.
constexpr double kTurn = 2.0 * std::numbers::pi;

void master_gain(const MasterEffect& effect, Buffer& buffer, std::size_t frames) {
  const float g = decibel_gain(number_param(effect.params, "db", 0.0));
  for (auto& channel : buffer) {
    for (std::size_t i = 0; i < frames; ++i) channel[i] *= g;
  }
}

void tape_warp(const MasterEffect& effect, Buffer& buffer, std::size_t frames, std::uint32_t sr) {
  const float intensity = std::clamp(to_f32(number_param(effect.params, "intensity", 0.3)), 0.0f, 2.0f);
  if (intensity == 0.0f || buffer.empty() || frames == 0) return;
  const float depth = std::fmax(intensity * static_cast<float>(sr) * kDepthPerIntensity, 1.0f);
  const float omega = to_f32(std::fmax(number_param(effect.params, "wow_hz", 1.5), kMinWowHz)) * kTwoPi;
  // The wobble's phase ω × i / sr, kept within one turn as i advances: the
  // sine itself needs only f32 precision, the read position does not.
  const double step = static_cast<double>(omega) / static_cast<double>(sr);
  for (auto& channel : buffer) {
    const std::vector<float> c(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(frames));
    const std::size_t length = c.size();
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
      // The read position in f64: an f32 cannot tell neighbouring sample
      // indices apart past 2^24 (about six minutes at 44.1 kHz).
      const double t = static_cast<double>(depth * std::sin(static_cast<float>(phase))) + static_cast<double>(i);
      phase += step;
      if (phase >= kTurn) phase = std::fmod(phase, kTurn);
      if (t < 0.0) {
        channel[i] = c[0];
        continue;
      }
      const std::size_t j = whole_count(t);
      if (j + 1 < length) {
        channel[i] = c[j] + static_cast<float>(t - static_cast<double>(j)) * (c[j + 1] - c[j]);
      } else {
        channel[i] = c[length - 1];
      }
    }
  }
}

}  // namespace

void apply_master_effects(std::span<const MasterEffect> effects, Buffer& buffer, std::uint32_t sample_rate,
                          std::ostream& diagnostics) {
  const std::size_t frames = buffer_frames(buffer);
  for (const MasterEffect& effect : effects) {
    if (effect.type == "gain") {
      master_gain(effect, buffer, frames);
    } else if (effect.type == "tape_warp") {
      tape_warp(effect, buffer, frames, sample_rate);
    } else {
      diagnostics << "[effects] unknown master kind " << quote_text(effect.type) << ", skipping\n";
    }
  }
}

}  // namespace session::effects
