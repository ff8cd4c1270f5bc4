// What an analysis slot holds: one analysed song and the finder's measures
// of it, both immutable and shared by reference between the slots, the
// commands and blocking work.
#pragma once

#include <memory>
#include <optional>

#include "engine/engine.h"
#include "engine/mixing/finder.h"
#include "engine/mixing/song_measures.h"
#include "platform/file_stamp.h"

namespace desktop::commands {

// An analysed song; null for an empty slot.
using SharedAnalysis = std::shared_ptr<const engine::SongAnalysis>;

// engine::measure_song of one analysis, made once when the song is loaded
// so that every render of it reads them instead of the whole song.
using SharedMeasures = std::shared_ptr<const engine::SongMeasures>;

struct SlotSong {
  SharedAnalysis analysis;
  SharedMeasures measures;  // of analysis; null when filled without them (a render then measures the song)
  // The analysed file's stamp, taken before it was read; none when unknown
  // (the analysis is then never reused for a later request of the file).
  std::optional<platform::FileStamp> stamp;

  void swap(SlotSong& other) noexcept {
    analysis.swap(other.analysis);
    measures.swap(other.measures);
    stamp.swap(other.stamp);
  }
};

// The measures of two songs as the finder takes them; valid while a and b
// hold them.
inline engine::GivenMeasures given_measures(const SharedMeasures& a, const SharedMeasures& b) {
  return {a.get(), b.get()};
}

}  // namespace desktop::commands
