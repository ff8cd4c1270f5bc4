#include "engine/mixing/setlist.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::setlist {
namespace {

// max(secs, 0) × rate, truncated and saturated.
std::size_t to_samples(double secs, double rate) {
  const double samples = std::max(secs, 0.0) * rate;
  if (!(samples < 9.0e18)) return std::isnan(samples) ? 0 : static_cast<std::size_t>(9.0e18);
  return static_cast<std::size_t>(samples);
}

struct Gains {
  double out, in;
};

Gains curve_gains(std::uint8_t curve, double x) {
  if (curve == 0) return {1.0 - x, x};
  if (curve == 1) return {std::cos(x * std::numbers::pi / 2.0), std::sin(x * std::numbers::pi / 2.0)};
  const double s = x * x * (3.0 - 2.0 * x);
  return {1.0 - s, s};
}

float sample_at(const std::vector<float>& channel, std::size_t i) { return i < channel.size() ? channel[i] : 0.0f; }

// Appends song's frames [from, to) of both channels, cut at its shorter one.
void copy_range(const AudioData& song, std::size_t from, std::size_t to, SetlistMix& mix) {
  to = std::min({to, song.left.size(), song.right.size()});
  if (from >= to) return;
  mix.left.insert(mix.left.end(), song.left.begin() + from, song.left.begin() + to);
  mix.right.insert(mix.right.end(), song.right.begin() + from, song.right.begin() + to);
}

}  // namespace

std::expected<SetlistMix, std::string> render_setlist_stereo(std::span<const SongAnalysis> songs,
                                                             std::span<const SetlistPick> picks) {
  if (songs.size() < 2) return std::unexpected(std::string("setlist needs at least 2 songs"));
  if (picks.size() != songs.size() - 1) {
    return std::unexpected("expected " + std::to_string(songs.size() - 1) + " transitions for " +
                           std::to_string(songs.size()) + " songs; got " + std::to_string(picks.size()));
  }
  const std::uint32_t rate = songs[0].audio->sample_rate;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    if (songs[i].audio->sample_rate != rate) {
      return std::unexpected("song " + std::to_string(i) + " sample rate " + std::to_string(songs[i].audio->sample_rate) +
                             " != setlist sample rate " + std::to_string(rate));
    }
  }
  const double sr = static_cast<double>(rate);

  SetlistMix mix;
  mix.sample_rate = rate;
  copy_range(*songs[0].audio, 0, to_samples(picks[0].exit_time_secs, sr), mix);
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const AudioData& out = *songs[i].audio;
    const AudioData& in = *songs[i + 1].audio;
    const std::size_t k = to_samples(picks[i].exit_time_secs, sr);
    const std::size_t v = to_samples(picks[i].entry_time_secs, sr);
    const std::size_t out_left = out.frames() > k ? out.frames() - k : 0;
    const std::size_t in_left = in.frames() > v ? in.frames() - v : 0;
    const std::size_t longest = std::max<std::size_t>(std::max(out_left, in_left), 1);
    const std::size_t fade = std::clamp<std::size_t>(to_samples(picks[i].fade_secs, sr), 1, longest);
    for (std::size_t j = 0; j < fade; ++j) {
      const Gains g = curve_gains(picks[i].curve, static_cast<double>(j) / static_cast<double>(fade));
      mix.left.push_back(static_cast<float>(sample_at(out.left, k + j) * g.out + sample_at(in.left, v + j) * g.in));
      mix.right.push_back(static_cast<float>(sample_at(out.right, k + j) * g.out + sample_at(in.right, v + j) * g.in));
    }
    const std::size_t body_end = i + 1 < picks.size() ? to_samples(picks[i + 1].exit_time_secs, sr) : in.frames();
    copy_range(in, v + fade, body_end, mix);
  }
  return mix;
}

}  // namespace engine::setlist
