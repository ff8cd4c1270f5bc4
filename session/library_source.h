// The render's audio source over the song library's files: a map from
// library song id to the song's audio file, filled by the command layer
// from the library's song list.
//
// Thread rules: one thread at a time (the render's); decode hands out the
// cuts that prefetch kept.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>

#include "session/audio_source.h"
#include "session/model.h"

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

  // Decodes each song named in cuts once (in order of first use) and keeps
  // the answers decode would give for those cuts, errors included, until
  // decode asks for them; each kept answer serves one request.  So a render
  // that plays many cuts of few songs decodes each song once, not once per
  // block, with the same result.  Cuts beyond kPrefetchBytes of samples in
  // all are left for decode to read itself.  Caller's thread; blocks on the
  // disk and the decoder.
  void prefetch(std::span<const SourceRange> cuts);

  const std::map<std::int64_t, std::string>& paths() const { return paths_; }

  // The most sample bytes prefetch keeps at once.
  static constexpr std::size_t kPrefetchBytes = std::size_t{512} << 20;

 private:
  using CutKey = std::tuple<std::int64_t, double, double>;
  struct Kept {
    std::expected<DecodedClip, SessionError> answer;
    std::size_t uses = 0;  // requests it still serves
  };

  std::map<std::int64_t, std::string> paths_;
  mutable std::map<CutKey, Kept> kept_;
};

}  // namespace session
