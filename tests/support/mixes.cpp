/*
 * Lays the start of one song over a mix in place, sample by sample, then appends the rest of it.
 * crossfade_into only works out where the fade starts; dj_fade_into does the mixing for every kind
 * of fade. The lengths are not checked, so callers must meet the header's conditions.
 */
#include "tests/support/mixes.h"

#include <cstddef>

#include "engine/mixing/bands.h"
#include "engine/mixing/crossfade.h"
#include "engine/mixing/render.h"

namespace testsupport {

void crossfade_into(std::vector<float>& mix, std::span<const float> next, std::uint32_t sample_rate, double fade_secs,
                    double play_secs) {
  const auto fade = static_cast<std::size_t>(fade_secs * sample_rate);
  const auto play = static_cast<std::size_t>(play_secs * sample_rate);
  // A 10 s mix with a 2 s fade and 6 s of play fades from 8 s to 10 s and ends at 14 s.
  dj_fade_into(mix, mix.size() - fade, next.first(play), 0, sample_rate, fade_secs, DjFade::Squared);
}

void dj_fade_into(std::vector<float>& mix, std::size_t at, std::span<const float> next, std::size_t entry,
                  std::uint32_t sample_rate, double fade_secs, DjFade fade) {
  // A cut has length 0, so the loop below, which divides by len, does not run.
  const auto len = fade == DjFade::Cut ? std::size_t{0} : static_cast<std::size_t>(fade_secs * sample_rate);
  mix.resize(at + len);
  const std::span<const float> incoming = next.subspan(entry);
  const std::uint8_t curve = fade == DjFade::EqualPower ? engine::crossfade::kCurveEqualPower
                             : fade == DjFade::SCurve   ? engine::crossfade::kCurveSCurve
                                                        : engine::crossfade::kCurveLinear;
  // The bass swap's faders move on the linear curve; its EQ parts the low
  // band from the rest.
  engine::crossfade::Bands out_bands, in_bands;
  if (fade == DjFade::BassSwap) {
    // Split before the loop, which overwrites these samples of mix.
    out_bands = engine::crossfade::split_bands(std::span<const float>(mix).subspan(at, len), sample_rate);
    in_bands = engine::crossfade::split_bands(incoming.first(len), sample_rate);
  }
  for (std::size_t j = 0; j < len; ++j) {
    const double x = static_cast<double>(j) / static_cast<double>(len);
    const float a = mix[at + j];
    const float b = incoming[j];
    // Squared gains are both 0.25 at the middle, so two equal signals sum to half their level
    // there.
    const engine::crossfade::FadeGains g = fade == DjFade::Squared
                                               ? engine::crossfade::FadeGains{(1.0 - x) * (1.0 - x), x * x}
                                               : engine::crossfade::fade_gains(curve, x);
    double sum = g.out * a + g.in * b;
    if (fade == DjFade::BassSwap) {
      // Before the middle the incoming low band is held back, after it the
      // outgoing one is cut.
      sum -= x < 0.5 ? g.in * in_bands.low[j] : g.out * out_bands.low[j];
    }
    mix[at + j] = static_cast<float>(sum);
  }
  // Starts after the samples already used in the fade, so none is heard twice.
  mix.insert(mix.end(), incoming.begin() + static_cast<std::ptrdiff_t>(len), incoming.end());
}

}  // namespace testsupport
