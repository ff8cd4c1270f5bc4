#include "engine/mixing/song_measures.h"

#include <algorithm>

namespace engine {

scorer::SongInput scorer_input(const SongAnalysis& song, const SongMeasures* measures) {
  return {song.audio->mono, song.audio->sample_rate, song.beat_grid ? &*song.beat_grid : nullptr, song.phrases,
          measures != nullptr ? &measures->scoring : nullptr};
}

SongMeasures measure_song(const SongAnalysis& song) {
  SongMeasures m;
  m.loudness = normalize::measure_loudness(song.audio->mono).loudness;
  m.peak = std::max(normalize::peak_of(song.audio->left), normalize::peak_of(song.audio->right));
  m.scoring = scorer::measure_song(scorer_input(song), song.zones);
  return m;
}

}  // namespace engine
