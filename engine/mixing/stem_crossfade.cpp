#include "engine/mixing/stem_crossfade.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "engine/analysis/decoder.h"
#include "engine/mixing/render.h"
#include "engine/mixing/sample_buffer.h"
#include "platform/sample_time.h"

namespace engine::crossfade {
namespace {

// A stem's fade length is kept within these before the renderer's own
// clamp applies.
constexpr double kMinStemFadeSecs = 0.5;
constexpr double kMaxStemFadeSecs = 30.0;
// Gains this close to 1 leave a stem as it is.
constexpr float kUnityGainTolerance = 0.0001f;
// The peak guard.
constexpr float kPeakLimit = 0.99f;
constexpr float kPeakTarget = 0.95f;

using Index = std::int64_t;

// seconds × rate as a whole number of samples, rounded; NaN counts as 0 and
// values past the range saturate.
Index samples_of(double secs, std::uint32_t sample_rate) {
  const double x = std::round(secs * static_cast<double>(sample_rate));
  if (!(x == x)) return 0;
  constexpr double kLimit = 9.2e18;
  return static_cast<Index>(std::clamp(x, -kLimit, kLimit));
}

// A sample position moved by shift, not before the song's start.
std::size_t shifted(std::size_t position, Index shift) {
  if (shift >= 0) return position + static_cast<std::size_t>(shift);
  const auto back = static_cast<std::size_t>(-shift);
  return position > back ? position - back : 0;
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// The time of a sample's middle, which converts back to exactly that sample
// however the product rounds.
double time_of(std::size_t sample, std::uint32_t sample_rate) {
  return (static_cast<double>(sample) + 0.5) / static_cast<double>(sample_rate);
}

struct Balance {
  float left = 1.0f;
  float right = 1.0f;
};

// A linear balance law: centre at full level on both sides.
Balance balance(double pan) {
  float p = static_cast<float>(pan);
  p = p == p ? std::clamp(p, -1.0f, 1.0f) : 0.0f;
  return {p <= 0.0f ? 1.0f : 1.0f - p, p >= 0.0f ? 1.0f : 1.0f + p};
}

// Adds v[from, to) × gain into out from position at; positions outside out
// are dropped.
void add_into(std::vector<float>& out, std::span<const float> v, std::size_t from, std::size_t to, Index at,
              float gain) {
  for (std::size_t i = from; i < to; ++i, ++at) {
    if (at >= 0 && static_cast<std::size_t>(at) < out.size()) out[static_cast<std::size_t>(at)] += v[i] * gain;
  }
}

// One stem's own exit in A and entry in B (both moved by its delay), and
// its rendered crossfade.
struct Stem {
  std::size_t exit = 0;   // in A
  std::size_t entry = 0;  // in B
  CrossfadeResult render;
};
using Stems = std::array<Stem, 4>;
using Envelopes = std::array<const StemEnvelope*, 4>;

// Each stem's exit and entry: the shared points moved by the stem's delay.
Stems stem_points(const Envelopes& envelope, double fade_secs, std::size_t exit_at, std::size_t entry_at,
                  std::uint32_t sample_rate) {
  Stems stems;
  for (std::size_t k = 0; k < 4; ++k) {
    const Index shift = samples_of(fade_secs * envelope[k]->delay_frac, sample_rate);
    stems[k].exit = shifted(exit_at, shift);
    stems[k].entry = shifted(entry_at, shift);
  }
  return stems;
}

// The output's window: max_lead of A before the earliest stem fade, and of
// B after the latest (bounded here by the longest fade the renderer makes,
// cut to the fades made below).
struct Window {
  std::size_t start = 0;       // in A
  std::size_t tail_bound = 0;  // in B
};

Window window_of(const Stems& stems, std::optional<std::size_t> max_lead, std::uint32_t sample_rate) {
  const std::size_t longest_fade = platform::time_to_sample(kMaxFadeSecs, sample_rate) + 1;
  std::size_t first_exit = std::numeric_limits<std::size_t>::max();
  std::size_t tail_bound = 0;
  for (const Stem& s : stems) {
    first_exit = std::min(first_exit, s.exit);
    tail_bound = std::max(tail_bound, saturating_add(s.entry, longest_fade));
  }
  return {max_lead ? first_exit - std::min(first_exit, *max_lead) : 0,
          saturating_add(tail_bound, max_lead.value_or(0))};
}

// Renders each stem's crossfade at its own points with its own fade length,
// no snap of its own, and enough lead to cover the window.
void render_stems(Stems& stems, std::span<const StereoBuffer> a, std::span<const StereoBuffer> b,
                  const Envelopes& envelope, const CrossfadeConfig& config, std::optional<std::size_t> max_lead,
                  const Window& window, std::uint32_t sample_rate) {
  for (std::size_t k = 0; k < 4; ++k) {
    Stem& s = stems[k];
    CrossfadeConfig stem_config = config;
    stem_config.beat_snap = false;
    stem_config.fade_secs =
        std::clamp(config.fade_secs * envelope[k]->duration_scale, kMinStemFadeSecs, kMaxStemFadeSecs);
    if (max_lead) {
      // Enough of each side to cover the window; the excess is cut below.
      const std::size_t need =
          std::max(s.exit - window.start, window.tail_bound - std::min(window.tail_bound, s.entry));
      stem_config.max_lead_secs = time_of(need, sample_rate);
    }
    s.render = crossfade_stereo(a[k].left, a[k].right, b[k].left, b[k].right, time_of(s.exit, sample_rate),
                                time_of(s.entry, sample_rate), stem_config, sample_rate);
  }
}

// B's end of the window: max_lead after the last fade (B's end without a
// limit, or where B runs out).
std::size_t window_end_in_b(const Stems& stems, std::span<const StereoBuffer> b, std::optional<std::size_t> max_lead) {
  std::size_t window_end_b = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t fade_from = std::min(stems[k].entry, b[k].left.size());
    const std::size_t b_end =
        max_lead ? std::min(b[k].left.size(), saturating_add(fade_from + stems[k].render.fade_len, *max_lead))
                 : b[k].left.size();
    window_end_b = std::max(window_end_b, b_end);
  }
  return window_end_b;
}

// A run of a stem's render, [from, to), and where it lands in the output.
struct Part {
  std::size_t from, to;
  Index at;
};
using StemParts = std::array<std::array<Part, 2>, 4>;

struct Placement {
  StemParts parts;
  Index length = 0;  // of the output, in samples
};

// Each stem's two parts, its lead from A and its fade and rest into B, and
// the output's length.  A's sample x lands at x − window start, B's sample y
// at y + b_origin, the same for every stem.
Placement place_parts(const Stems& stems, std::span<const StereoBuffer> a, std::span<const StereoBuffer> b,
                      std::size_t window_start, std::size_t window_end_b, Index b_origin) {
  Placement placed;
  StemParts& parts = placed.parts;
  Index& length = placed.length;
  for (std::size_t k = 0; k < 4; ++k) {
    const Stem& s = stems[k];
    const std::size_t lead = s.render.fade_start;
    const std::size_t lead_end_in_a = std::min(s.exit, a[k].left.size());
    const Index lead_at =
        static_cast<Index>(lead_end_in_a) - static_cast<Index>(lead) - static_cast<Index>(window_start);
    const std::size_t fade_from = std::min(s.entry, b[k].left.size());
    const std::size_t rest = std::min(s.render.left.size() - lead, window_end_b - std::min(window_end_b, fade_from));
    const Index rest_at = static_cast<Index>(fade_from) + b_origin;
    parts[k] = {Part{0, lead, lead_at}, Part{lead, lead + rest, rest_at}};
    for (const Part& p : parts[k]) {
      if (p.to > p.from) length = std::max(length, p.at + static_cast<Index>(p.to - p.from));
    }
  }
  return placed;
}

// Adds every stem's parts into out, each at its gain and balance.
void mix_parts(CrossfadeResult& out, const Stems& stems, const StemParts& parts, const Envelopes& envelope) {
  for (std::size_t k = 0; k < 4; ++k) {
    const float g = static_cast<float>(envelope[k]->gain);
    const float gain = std::abs(g - 1.0f) < kUnityGainTolerance ? 1.0f : g;
    const Balance pan = balance(envelope[k]->pan);
    for (const Part& p : parts[k]) {
      add_into(out.left, stems[k].render.left, p.from, p.to, p.at, gain * pan.left);
      add_into(out.right, stems[k].render.right, p.from, p.to, p.at, gain * pan.right);
    }
  }
}

// The peak guard: a mix above kPeakLimit is scaled down to kPeakTarget.
void guard_peak(CrossfadeResult& out) {
  float peak = 0.0f;
  for (const auto* channel : {&out.left, &out.right}) {
    for (const float v : *channel) peak = std::max(peak, std::abs(v));
  }
  if (peak > kPeakLimit) {
    const float scale = kPeakTarget / peak;
    for (auto* channel : {&out.left, &out.right}) {
      for (float& v : *channel) v *= scale;
    }
  }
}

}  // namespace

std::optional<StemSet> load_stems(const StemPaths& paths, std::uint32_t sample_rate) {
  StemSet set;
  for (const auto* path : {&paths.drums, &paths.bass, &paths.vocals, &paths.other}) {
    auto audio = decoder::decode_file(*path);
    if (!audio) return std::nullopt;
    if (audio->sample_rate != sample_rate) *audio = audio->resample(sample_rate);
    set.push_back({std::move(audio->left), std::move(audio->right)});
  }
  return set;
}

std::expected<CrossfadeResult, std::string> crossfade_stems_stereo(
    std::span<const StereoBuffer> a, std::span<const StereoBuffer> b, const StemEnvelopes& envelopes,
    const CrossfadeConfig& config, std::uint32_t sample_rate, double exit_secs, double entry_secs) {
  if (a.size() != 4) return std::unexpected(std::string("expected 4 stems for song A"));
  if (b.size() != 4) return std::unexpected(std::string("expected 4 stems for song B"));
  const Envelopes envelope = {&envelopes.drums, &envelopes.bass, &envelopes.vocals, &envelopes.other};

  // One snap for all four stems, so that none is moved by a beat of its own.
  const double exit = config.beat_snap ? snap_to_beat(exit_secs, config.bpm_a) : exit_secs;
  const double entry = config.beat_snap ? snap_to_beat(entry_secs, config.bpm_b) : entry_secs;
  const std::size_t exit_at = platform::time_to_sample(exit, sample_rate);
  const std::size_t entry_at = platform::time_to_sample(entry, sample_rate);
  std::optional<std::size_t> max_lead;
  if (config.max_lead_secs) max_lead = platform::time_to_sample(*config.max_lead_secs, sample_rate);

  Stems stems = stem_points(envelope, config.fade_secs, exit_at, entry_at, sample_rate);
  const Window window = window_of(stems, max_lead, sample_rate);
  render_stems(stems, a, b, envelope, config, max_lead, window, sample_rate);
  const std::size_t window_end_b = window_end_in_b(stems, b, max_lead);

  // Where each part lands: A's sample x at x − window_start, B's sample y at
  // y − entry + (exit − window_start), the same for every stem.
  const Index b_origin = static_cast<Index>(exit_at) - static_cast<Index>(window.start) - static_cast<Index>(entry_at);
  const Placement placed = place_parts(stems, a, b, window.start, window_end_b, b_origin);

  CrossfadeResult out;
  out.sample_rate = sample_rate;
  out.exit_time = exit_secs;
  out.entry_time = entry_secs;
  out.left = mixing::sample_buffer(static_cast<std::size_t>(std::max<Index>(placed.length, 0)));
  out.right = mixing::sample_buffer(out.left.size());
  mix_parts(out, stems, placed.parts, envelope);
  guard_peak(out);
  out.mono = mixing::sample_buffer(out.left.size());
  for (std::size_t i = 0; i < out.left.size(); ++i) out.mono[i] = (out.left[i] + out.right[i]) * 0.5f;

  const Index drums_fade = static_cast<Index>(std::min(stems[0].entry, b[0].left.size())) + b_origin;
  out.fade_start = static_cast<std::size_t>(std::clamp<Index>(drums_fade, 0, static_cast<Index>(out.left.size())));
  out.fade_len = std::min(stems[0].render.fade_len, out.left.size() - out.fade_start);
  return out;
}

}  // namespace engine::crossfade
