// Transition zones: the stretches of a song where a DJ transition can
// sensibly leave or enter it.  An RMS envelope of 0.5 s windows every 0.25 s,
// normalised to its loudest point, gives every zone its mean energy; the
// intro and outro come first, then the quietest 8-beat windows of the body
// (steps of 4 beats), none within 8 beats of another.
//
// Thread rules: pure; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace engine::candidates {

// The value is the number stored in a byte.
enum class ZoneType : std::uint8_t {
  EnergyDip = 0,  // a quiet 8-beat stretch of the body, mean energy 0.3 or more
  Intro = 1,      // the opening stretch
  Outro = 2,      // the closing stretch
  Breakdown = 3,  // an 8-beat stretch of the body with mean energy below 0.3
};

// "energy dip", "intro", "outro", "breakdown".
std::string_view to_text(ZoneType kind);

// One zone.  A plain copyable value.  Times are as computed: for songs under
// 66⅔ s the 10 s intro may run past the end, and for songs under 10 s the
// outro starts before 0; callers clamp.
struct Zone {
  double start = 0.0;  // seconds
  double end = 0.0;    // seconds
  double score = 0.0;  // mean normalised energy inside the zone, 0 … 1; 0.0 with no envelope point inside
  ZoneType kind = ZoneType::EnergyDip;
};

// Energy below which a body window is a breakdown rather than an energy dip.
inline constexpr double kBreakdownEnergy = 0.3;

// At most max_zones zones of mono (samples at sample_rate Hz) at bpm (beats
// per minute): the intro, the outro, then body windows of 8 beats from the
// quietest up.  Songs under 5 s (or a zero rate) give none.  A bpm that is
// not a positive finite number gives no body windows, only intro and outro.
std::vector<Zone> find_zones(std::span<const float> mono, std::uint32_t sample_rate, double bpm, std::size_t max_zones);

}  // namespace engine::candidates
