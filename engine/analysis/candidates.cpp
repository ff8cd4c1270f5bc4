// Zones from an RMS envelope (kEnvelopeWindowSecs windows at half-window
// steps, normalised to the loudest).  The intro and outro lengths follow
// the song's length within fixed bounds; body windows of kWindowBeats beats
// step by half a window between kBodyStart and kBodyEnd of the song and are
// taken quietest first, each more than one window from those already taken.
#include "engine/analysis/candidates.h"

#include <algorithm>
#include <cmath>

namespace engine::candidates {
namespace {

// Songs shorter than this have no zones.
constexpr double kMinDuration = 5.0;
// Envelope window in seconds; points are half a window apart.
constexpr double kEnvelopeWindowSecs = 0.5;
// Intro length: this share of the song, kept between the two bounds.
constexpr double kIntroShare = 0.15;
constexpr double kIntroMin = 10.0;
constexpr double kIntroMax = 30.0;
// Outro start: the later of 30 s before the end and this share of the song,
// but at least 10 s before the end.
constexpr double kOutroShare = 0.85;
constexpr double kOutroMaxLength = 30.0;
constexpr double kOutroMinLength = 10.0;
// Body windows lie between these shares of the song.
constexpr double kBodyStart = 0.1;
constexpr double kBodyEnd = 0.9;
constexpr double kWindowBeats = 8.0;

struct Envelope {
  std::vector<double> times;    // window centres, ascending
  std::vector<float> energies;  // RMS, normalised so the loudest is 1.0
};

Envelope energy_envelope(std::span<const float> mono, std::uint32_t sample_rate) {
  Envelope env;
  const auto window = static_cast<std::size_t>(sample_rate * kEnvelopeWindowSecs);
  const std::size_t hop = window / 2;
  if (hop == 0 || mono.size() < window) return env;  // a rate too low for the window to move, or too short
  const std::size_t points = (mono.size() - window) / hop + 1;
  env.times.reserve(points);
  env.energies.reserve(points);
  // Each window's sum of squares is accumulated in f32 in sample order.
  // Four windows are summed side by side so that their four chains of
  // additions overlap in the processor; each chain is unchanged.
  std::vector<float> sums(points, 0.0f);
  std::size_t w = 0;
  for (; w + 4 <= points; w += 4) {
    const float* p = mono.data() + w * hop;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::size_t i = 0; i < window; ++i) {
      s0 += p[i] * p[i];
      s1 += p[i + hop] * p[i + hop];
      s2 += p[i + 2 * hop] * p[i + 2 * hop];
      s3 += p[i + 3 * hop] * p[i + 3 * hop];
    }
    sums[w] = s0;
    sums[w + 1] = s1;
    sums[w + 2] = s2;
    sums[w + 3] = s3;
  }
  for (; w < points; ++w) {
    const float* p = mono.data() + w * hop;
    float sum = 0.0f;
    for (std::size_t i = 0; i < window; ++i) sum += p[i] * p[i];
    sums[w] = sum;
  }
  float largest = 0.0f;
  for (std::size_t k = 0; k < points; ++k) {
    const float rms = std::sqrt(sums[k] / static_cast<float>(window));
    env.times.push_back(static_cast<double>(k * hop + window / 2) / sample_rate);
    env.energies.push_back(rms);
    largest = std::max(largest, rms);
  }
  if (largest > 0.0f) {
    for (float& e : env.energies) e /= largest;
  }
  return env;
}

// Mean energy of the points with a ≤ time ≤ b; 0.0 when there is none.
double mean_energy(const Envelope& env, double a, double b) {
  auto i = static_cast<std::size_t>(std::lower_bound(env.times.begin(), env.times.end(), a) - env.times.begin());
  double sum = 0.0;
  std::size_t count = 0;
  for (; i < env.times.size() && env.times[i] <= b; ++i) {
    sum += env.energies[i];
    ++count;
  }
  return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

// Quietest first; a score that is not a number (from non-finite samples)
// sorts last, so the ordering stays strict and weak.
bool quieter(const Zone& x, const Zone& y) {
  if (std::isnan(x.score)) return false;
  if (std::isnan(y.score)) return true;
  return x.score < y.score;
}

}  // namespace

std::string_view to_text(ZoneType kind) {
  switch (kind) {
    case ZoneType::EnergyDip:
      return "energy dip";
    case ZoneType::Intro:
      return "intro";
    case ZoneType::Outro:
      return "outro";
    case ZoneType::Breakdown:
      return "breakdown";
  }
  return "energy dip";
}

std::vector<Zone> find_zones(std::span<const float> mono, std::uint32_t sample_rate, double bpm,
                             std::size_t max_zones) {
  std::vector<Zone> zones;
  if (sample_rate == 0) return zones;
  const double duration = static_cast<double>(mono.size()) / sample_rate;
  if (duration < kMinDuration) return zones;

  const Envelope env = energy_envelope(mono, sample_rate);

  const double intro_len = std::min(std::max(kIntroShare * duration, kIntroMin), kIntroMax);
  zones.push_back({0.0, intro_len, mean_energy(env, 0.0, intro_len), ZoneType::Intro});
  const double outro_start =
      std::min(std::max(duration - kOutroMaxLength, kOutroShare * duration), duration - kOutroMinLength);
  zones.push_back({outro_start, duration, mean_energy(env, outro_start, duration), ZoneType::Outro});

  // Eight beats in seconds.  A tempo that is not a positive finite number
  // has no beat span (it would be infinite, zero or negative and the walk
  // below would never end), so the body gives no windows.
  const double span = std::isfinite(bpm) && bpm > 0.0 ? 60.0 / bpm * kWindowBeats : 0.0;
  std::vector<Zone> windows;
  if (span > 0.0 && std::isfinite(span)) {
    const double last_end = kBodyEnd * duration;
    for (double s = kBodyStart * duration; s + span <= last_end;) {
      windows.push_back({s, s + span, mean_energy(env, s, s + span), ZoneType::EnergyDip});
      const double next = s + span / 2.0;
      if (next == s) break;  // a span too small to move the start
      s = next;
    }
  }
  std::stable_sort(windows.begin(), windows.end(), quieter);

  std::vector<double> accepted;
  for (const Zone& w : windows) {
    if (zones.size() >= max_zones) break;
    const bool near =
        std::any_of(accepted.begin(), accepted.end(), [&](double a) { return std::abs(w.start - a) <= span; });
    if (near) continue;
    Zone zone = w;
    zone.kind = w.score < kBreakdownEnergy ? ZoneType::Breakdown : ZoneType::EnergyDip;
    zones.push_back(zone);
    accepted.push_back(w.start);
  }
  if (zones.size() > max_zones) zones.resize(max_zones);
  return zones;
}

}  // namespace engine::candidates
