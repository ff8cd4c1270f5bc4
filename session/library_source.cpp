/*
 * Turns a request for a time range of a library song into two-channel samples by decoding the
 * whole file and copying out the frames. Prefetching first groups the coming requests by song, so
 * one decode serves all cuts of that song, and stores each answer under its exact song id and
 * times with a count of the requests it still serves. A later decode takes from that store and
 * falls back to the file when it finds no entry. Both work on the same unlocked map, which even
 * the const decode changes.
 */
#include "session/library_source.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/decoder.h"
#include "session/effect_params.h"

namespace session {
namespace {

using Answer = std::expected<DecodedClip, SessionError>;
using Decoded = std::expected<engine::AudioData, SessionError>;

// The whole song, or why it cannot be had.
Decoded decode_song(const std::map<std::int64_t, std::string>& paths, std::int64_t song_id) {
  const auto it = paths.find(song_id);
  if (it == paths.end()) {
    return std::unexpected(
        SessionError{SessionErrorKind::LibraryLookup, "song_id " + std::to_string(song_id) + " not in library"});
  }
  auto audio = engine::decoder::decode_file(it->second);
  if (!audio) return std::unexpected(SessionError{SessionErrorKind::AudioDecode, audio.error().text()});
  return std::move(*audio);
}

// The cut start_secs … end_secs of a decoded song, as two channels.
Answer cut(const engine::AudioData& audio, double start_secs, double end_secs) {
  const double rate = static_cast<double>(audio.sample_rate);
  // The shorter channel bounds the cut, so both copies below stay inside their vectors.
  const std::size_t frames = std::min(audio.left.size(), audio.right.size());
  // Saturating: a NaN or negative time is frame 0, a huge one the end.
  const std::size_t first = effects::whole_count(start_secs * rate);
  const std::size_t end = std::min(frames, effects::whole_count(end_secs * rate));
  // Also catches a start past the song's end, since only the end is capped, and keeps the unsigned
  // subtraction below from wrapping. At 44100 Hz, 1.0 to 1.5 s gives frames 44100 up to 66150, so
  // 22050 per channel.
  if (first >= end) return std::unexpected(SessionError{SessionErrorKind::InvalidSession, "empty source range"});

  DecodedClip clip;
  clip.sample_rate = audio.sample_rate;
  clip.channels = 2;
  clip.samples.reserve(2 * (end - first));
  const auto from = static_cast<std::ptrdiff_t>(first);
  const auto to = static_cast<std::ptrdiff_t>(end);
  clip.samples.insert(clip.samples.end(), audio.left.begin() + from, audio.left.begin() + to);
  clip.samples.insert(clip.samples.end(), audio.right.begin() + from, audio.right.begin() + to);
  return clip;
}

std::size_t bytes_of(const Answer& answer) { return answer ? answer->samples.size() * sizeof(float) : 0; }

}  // namespace

std::expected<DecodedClip, SessionError> LibrarySource::decode(std::int64_t song_id, double start_secs,
                                                               double end_secs) const {
  // A time that is not finite has no place among the kept cuts' keys.
  if (std::isfinite(start_secs) && std::isfinite(end_secs)) {
    if (const auto it = kept_.find(CutKey{song_id, start_secs, end_secs}); it != kept_.end()) {
      // With two uses left, the first request copies the answer and the second moves it out and
      // erases the entry, which frees its memory.
      if (--it->second.uses > 0) return it->second.answer;
      Answer answer = std::move(it->second.answer);
      kept_.erase(it);
      return answer;
    }
  }
  const auto audio = decode_song(paths_, song_id);
  if (!audio) return std::unexpected(audio.error());
  return cut(*audio, start_secs, end_secs);
}

void LibrarySource::prefetch(std::span<const SourceRange> cuts) {
  // The songs in order of first use, each with its cuts.
  std::vector<std::int64_t> songs;
  std::map<std::int64_t, std::vector<const SourceRange*>> wanted;
  for (const SourceRange& range : cuts) {
    if (!std::isfinite(range.start_secs) || !std::isfinite(range.end_secs)) continue;
    auto& list = wanted[range.song_id];
    if (list.empty()) songs.push_back(range.song_id);
    list.push_back(&range);
  }
  std::size_t kept_bytes = 0;
  for (const std::int64_t song : songs) {
    // Lives for one turn of the loop, so one song's full audio is held at a time.
    const Decoded audio = decode_song(paths_, song);
    for (const SourceRange* range : wanted[song]) {
      auto [it, fresh] = kept_.try_emplace(CutKey{song, range->start_secs, range->end_secs});
      if (!fresh) {
        ++it->second.uses;
        continue;
      }
      Answer answer = audio ? cut(*audio, range->start_secs, range->end_secs) : Answer(std::unexpected(audio.error()));
      // The entry made above must go again: decode would otherwise find it with no uses and count
      // below zero. The loop goes on, as a smaller cut may still fit; a failed answer counts as 0
      // bytes.
      if (kept_bytes + bytes_of(answer) > kPrefetchBytes) {
        kept_.erase(it);
        continue;
      }
      kept_bytes += bytes_of(answer);
      it->second = Kept{std::move(answer), 1};
    }
  }
}

}  // namespace session
