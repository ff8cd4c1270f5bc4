#include "session/library_source.h"

#include <algorithm>

#include "engine/analysis/decoder.h"
#include "session/effect_params.h"

namespace session {

std::expected<DecodedClip, SessionError> LibrarySource::decode(std::int64_t song_id, double start_secs,
                                                               double end_secs) const {
  const auto it = paths_.find(song_id);
  if (it == paths_.end()) {
    return std::unexpected(
        SessionError{SessionErrorKind::LibraryLookup, "song_id " + std::to_string(song_id) + " not in library"});
  }
  auto audio = engine::decoder::decode_file(it->second);
  if (!audio) return std::unexpected(SessionError{SessionErrorKind::AudioDecode, audio.error().text()});

  const double rate = static_cast<double>(audio->sample_rate);
  const std::size_t frames = std::min(audio->left.size(), audio->right.size());
  // Saturating: a NaN or negative time is frame 0, a huge one the end.
  const std::size_t first = effects::whole_count(start_secs * rate);
  const std::size_t end = std::min(frames, effects::whole_count(end_secs * rate));
  if (first >= end) return std::unexpected(SessionError{SessionErrorKind::InvalidSession, "empty source range"});

  DecodedClip clip;
  clip.sample_rate = audio->sample_rate;
  clip.channels = 2;
  clip.samples.reserve(2 * (end - first));
  const auto from = static_cast<std::ptrdiff_t>(first);
  const auto to = static_cast<std::ptrdiff_t>(end);
  clip.samples.insert(clip.samples.end(), audio->left.begin() + from, audio->left.begin() + to);
  clip.samples.insert(clip.samples.end(), audio->right.begin() + from, audio->right.begin() + to);
  return clip;
}

}  // namespace session
