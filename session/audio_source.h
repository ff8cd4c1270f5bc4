// How the render reaches audio: one cut of one library song at a time.
//
// Thread rules: the render calls decode from its own thread, through a
// const reference; implementations say whether more may share one source.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "session/error.h"

namespace session {

// The audio of one cut.
struct DecodedClip {
  std::vector<float> samples;     // planar: all of channel 0, then all of channel 1, …
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t channels = 0;
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // The seconds start_secs … end_secs of the song, or a SessionError.
  virtual std::expected<DecodedClip, SessionError> decode(std::int64_t song_id, double start_secs,
                                                          double end_secs) const = 0;
};

}  // namespace session
