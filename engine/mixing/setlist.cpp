/*
 * Joins songs into one stereo mix by appending to a single output, front to back. After the count
 * and rate checks, the first song is copied up to its first exit; each pick then adds a fade
 * sample by sample and the incoming song's body up to the next exit. The incoming song of one pick
 * is the outgoing song of the next, so each body must start exactly where the fade stopped
 * reading.
 */
#include "engine/mixing/setlist.h"

#include <algorithm>

#include "engine/mixing/render.h"
#include "platform/sample_time.h"

namespace engine::setlist {
namespace {

float sample_at(const std::vector<float>& channel, std::size_t i) { return i < channel.size() ? channel[i] : 0.0f; }

// Appends song's frames [from, to) of both channels, cut at its shorter one.
void copy_range(const AudioData& song, std::size_t from, std::size_t to, SetlistMix& mix) {
  // The cut comes before the emptiness test, so a start past the song's end returns here and never
  // forms an iterator out of range.
  to = std::min({to, song.left.size(), song.right.size()});
  if (from >= to) return;
  mix.left.insert(mix.left.end(), song.left.begin() + from, song.left.begin() + to);
  mix.right.insert(mix.right.end(), song.right.begin() + from, song.right.begin() + to);
}

}  // namespace

std::expected<SetlistMix, std::string> render_setlist_stereo(std::span<const SongAnalysis> songs,
                                                             std::span<const SetlistPick> picks) {
  // Must come first: it guarantees songs[0] and picks[0] below, and keeps size() − 1 from wrapping
  // on an empty list.
  if (songs.size() < 2) return std::unexpected(std::string("setlist needs at least 2 songs"));
  if (picks.size() != songs.size() - 1) {
    return std::unexpected("expected " + std::to_string(songs.size() - 1) + " transitions for " +
                           std::to_string(songs.size()) + " songs; got " + std::to_string(picks.size()));
  }
  const std::uint32_t rate = songs[0].audio->sample_rate;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    if (songs[i].audio->sample_rate != rate) {
      return std::unexpected("song " + std::to_string(i) + " sample rate " +
                             std::to_string(songs[i].audio->sample_rate) + " != setlist sample rate " +
                             std::to_string(rate));
    }
  }

  SetlistMix mix;
  mix.sample_rate = rate;
  copy_range(*songs[0].audio, 0, platform::time_to_sample(picks[0].exit_time_secs, rate), mix);
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const AudioData& out = *songs[i].audio;
    const AudioData& in = *songs[i + 1].audio;
    // Exit and entry held within their songs (a point past the end reads
    // silence either way), so that k + j and v + j never overflow.
    const std::size_t k = std::min(platform::time_to_sample(picks[i].exit_time_secs, rate), out.frames());
    const std::size_t v = std::min(platform::time_to_sample(picks[i].entry_time_secs, rate), in.frames());
    // At least 1, so that the clamp below has a valid range even when both points lie at their
    // songs' ends.
    const std::size_t longest = std::max<std::size_t>(std::max(out.frames() - k, in.frames() - v), 1);
    // With 10 s left of the outgoing song and 200 s of the incoming one, a 12 s fade stays 12 s,
    // and the outgoing side is silent for its last 2 s.
    const std::size_t fade = std::clamp<std::size_t>(platform::time_to_sample(picks[i].fade_secs, rate), 1, longest);
    for (std::size_t j = 0; j < fade; ++j) {
      // The position stops short of 1: a fade of 4 samples uses 0, 0.25, 0.5 and 0.75, and the
      // body carries on from the next sample.
      const crossfade::FadeGains g =
          crossfade::fade_gains(picks[i].curve, static_cast<double>(j) / static_cast<double>(fade));
      mix.left.push_back(static_cast<float>(sample_at(out.left, k + j) * g.out + sample_at(in.left, v + j) * g.in));
      mix.right.push_back(static_cast<float>(sample_at(out.right, k + j) * g.out + sample_at(in.right, v + j) * g.in));
    }
    // The last song has no further exit and plays to its end. An exit at or before v + fade leaves
    // no body, and the next fade follows at once.
    const std::size_t body_end =
        i + 1 < picks.size() ? platform::time_to_sample(picks[i + 1].exit_time_secs, rate) : in.frames();
    copy_range(in, v + fade, body_end, mix);
  }
  return mix;
}

}  // namespace engine::setlist
