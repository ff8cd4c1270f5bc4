// The render's audio source over the song library's files: a map from
// library song id to the song's audio file, filled by the command layer
// from the library's song list.
//
// Thread rules: decode reads only the map and the file; one source may be
// used from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "session/audio_source.h"

namespace session {

class LibrarySource : public AudioSource {
 public:
  LibrarySource() = default;
  explicit LibrarySource(std::map<std::int64_t, std::string> paths) : paths_(std::move(paths)) {}

  // Decodes the whole file of the song (engine::decoder::decode_file) and
  // answers its frames trunc(start × rate) up to trunc(end × rate) (at most
  // the song's end) as two channels, left then right (a mono file's one
  // channel twice), at the file's own rate.  Errors:
  //   LibraryLookup "song_id {id} not in library" for an id not in the map;
  //   AudioDecode with the decoder's text;
  //   InvalidSession "empty source range" when the cut holds no frame.
  // Caller's thread; blocks on the disk and the decoder.
  std::expected<DecodedClip, SessionError> decode(std::int64_t song_id, double start_secs,
                                                  double end_secs) const override;

  const std::map<std::int64_t, std::string>& paths() const { return paths_; }

 private:
  std::map<std::int64_t, std::string> paths_;
};

}  // namespace session
