/*
 * Joins song A to song B as a lead-in from A, an overlap of both and a tail from B. Times are
 * first snapped to the beat if asked, then turned into sample indexes and clamped, so that every
 * range is known before a sample is written. The three parts are appended in order to the left and
 * right channels, the overlap by a DJ style or by a plain gain curve, and the mono mix is made
 * from the finished channels. Lengths come from the left channels; a shorter right one is filled
 * with zeros.
 */
#include "engine/mixing/render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/mixing/sample_buffer.h"
#include "engine/mixing/styled_fade.h"
#include "platform/sample_time.h"

namespace engine::crossfade {
namespace {

// v[i] times gain; 0 past v's end, whatever the gain.
float gained_or_zero(std::span<const float> v, std::size_t i, float gain) { return i < v.size() ? v[i] * gain : 0.0f; }

// Appends v[from, to) times gain to out; positions past v's end append
// zeros.
void append_range(std::vector<float>& out, std::span<const float> v, std::size_t from, std::size_t to, float gain) {
  // Needs from ≤ to, or the unsigned count of zeros below would wrap. With 10 samples, the range 6
  // to 13 copies 4 and adds 3 zeros; 12 to 15 adds 3 zeros only.
  const std::size_t have = std::min(to, v.size());
  if (from < have) {
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = v.begin() + static_cast<std::ptrdiff_t>(have);
    if (gain == 1.0f) {
      out.insert(out.end(), first, last);  // times 1 is the sample itself
    } else {
      const std::size_t at = out.size();
      out.resize(at + (have - from));
      std::transform(first, last, out.begin() + static_cast<std::ptrdiff_t>(at), [gain](float x) { return x * gain; });
    }
  }
  out.resize(out.size() + (to - std::max(from, have)), 0.0f);
}

}  // namespace

// At x = 0.5 the linear and default curves give 0.5 each, and equal power about 0.707 each, whose
// squares add up to 1. The default is an S-shape, flat at both ends, and serves every other curve
// number.
FadeGains fade_gains(std::uint8_t curve, double x) {
  switch (curve) {
    case kCurveLinear:
      return {1.0 - x, x};
    case kCurveEqualPower:
      return {std::cos(x * std::numbers::pi / 2.0), std::sin(x * std::numbers::pi / 2.0)};
    default: {
      const double s = x * x * (3.0 - 2.0 * x);
      return {1.0 - s, s};
    }
  }
}

// The beat grid starts at 0 s: at 120 BPM a beat lasts 0.5 s, so 10.3 s is 20.6 beats and becomes
// 10.5 s. A missing, zero, negative or NaN tempo leaves the time alone.
double snap_to_beat(double secs, std::optional<double> bpm) {
  if (!bpm || !(*bpm > 0.0)) return secs;
  const double beat = 60.0 / *bpm;
  return beat * std::round(secs / beat);
}

CrossfadeResult crossfade_stereo(std::span<const float> a_left, std::span<const float> a_right,
                                 std::span<const float> b_left, std::span<const float> b_right, double exit_secs,
                                 double entry_secs, const CrossfadeConfig& config, std::uint32_t sample_rate,
                                 SongGains gains) {
  CrossfadeResult r;
  r.sample_rate = sample_rate;
  if (config.beat_snap) {
    exit_secs = snap_to_beat(exit_secs, config.bpm_a);
    entry_secs = snap_to_beat(entry_secs, config.bpm_b);
  }
  // These are the snapped times before clamping, so they may lie past the end of a song.
  r.exit_time = exit_secs;
  r.entry_time = entry_secs;

  const std::size_t len_a = a_left.size();
  const std::size_t len_b = b_left.size();
  const std::size_t exit = platform::time_to_sample(exit_secs, sample_rate);
  // Clamped so that len_b − entry cannot wrap below; exit stays unclamped and is guarded at each
  // use.
  const std::size_t entry = std::min(platform::time_to_sample(entry_secs, sample_rate), len_b);
  const std::optional<std::size_t> max_lead =
      config.max_lead_secs ? std::optional(platform::time_to_sample(*config.max_lead_secs, sample_rate)) : std::nullopt;

  // Lead-in: at most max_lead samples of A ending at the exit.
  const std::size_t lead = max_lead ? std::min(exit, *max_lead) : exit;
  const std::size_t lead_end = std::min(exit, len_a);
  // The lead is counted back from the exit even when A ends sooner. With A 900 long, an exit at
  // 1000 and a lead of 200, samples 800 to 900 remain; a lead of 50 leaves none.
  const std::size_t lead_start = std::min(lead_end, exit - lead);
  // Fade: the clamped length, cut short where A or B runs out.
  const std::size_t fade = platform::saturating_index(std::clamp(config.fade_secs, kMinFadeSecs, kMaxFadeSecs) *
                                                      static_cast<double>(sample_rate));
  // An exit at or past A's end gives no fade at all, and B's tail follows directly.
  r.fade_len = std::min({fade, exit < len_a ? len_a - exit : 0, len_b - entry});
  // Tail: at most max_lead samples of B after the fade.
  const std::size_t tail_from = entry + r.fade_len;
  // Taking the minimum before adding keeps a huge max_lead from overflowing the sum.
  const std::size_t tail_end = max_lead ? tail_from + std::min(len_b - tail_from, *max_lead) : len_b;

  const std::size_t total = (lead_end - lead_start) + r.fade_len + (tail_end - tail_from);
  r.left = mixing::reserved_buffer(total);
  r.right = mixing::reserved_buffer(total);
  append_range(r.left, a_left, lead_start, lead_end, gains.a);
  append_range(r.right, a_right, lead_start, lead_end, gains.a);
  r.fade_start = r.left.size();
  r.left.resize(r.fade_start + r.fade_len);
  r.right.resize(r.fade_start + r.fade_len);
  // These spans point into the channel buffers, so the fade must be filled before the tail is
  // appended, which could move the storage.
  const std::span<float> fade_left = std::span<float>(r.left).subspan(r.fade_start);
  const std::span<float> fade_right = std::span<float>(r.right).subspan(r.fade_start);

  if (config.eq.dj) {
    // The fade region of each song; a right channel that ends early is
    // padded with zeros by the style renderer.
    const auto region = [&](std::span<const float> v, std::size_t from) {
      return from < v.size() ? v.subspan(from, std::min(r.fade_len, v.size() - from)) : std::span<const float>();
    };
    // The song gains are handed over, not applied beforehand; config.curve has no effect on this
    // branch.
    djstyles::apply_dj_style_into(*config.eq.dj, region(a_left, exit), region(a_right, exit), region(b_left, entry),
                                  region(b_right, entry), config.bpm_a, sample_rate, fade_left, fade_right, gains);
  } else {
    const double len = static_cast<double>(r.fade_len);
    // The position runs from 0 to just under 1: a fade of 4 uses 0, 0.25, 0.5 and 0.75, and B
    // reaches its full level with the tail. An empty fade skips the loop, so len is never a zero
    // divisor.
    for (std::size_t j = 0; j < r.fade_len; ++j) {
      // The fade of the full mixes is summed in 32-bit floats.
      const FadeGains g = fade_gains(config.curve, static_cast<double>(j) / len);
      const float ga = static_cast<float>(g.out);
      const float gb = static_cast<float>(g.in);
      fade_left[j] = gained_or_zero(a_left, exit + j, gains.a) * ga + gained_or_zero(b_left, entry + j, gains.b) * gb;
      fade_right[j] =
          gained_or_zero(a_right, exit + j, gains.a) * ga + gained_or_zero(b_right, entry + j, gains.b) * gb;
    }
  }

  append_range(r.left, b_left, tail_from, tail_end, gains.b);
  append_range(r.right, b_right, tail_from, tail_end, gains.b);

  const std::size_t frames = std::min(r.left.size(), r.right.size());
  r.mono = mixing::reserved_buffer(frames);
  for (std::size_t i = 0; i < frames; ++i) r.mono.push_back((r.left[i] + r.right[i]) * 0.5f);
  return r;
}

}  // namespace engine::crossfade
