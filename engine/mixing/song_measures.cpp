#include "engine/mixing/song_measures.h"

#include <algorithm>
#include <cmath>

namespace engine {

double audible_end(const AudioData& audio, float peak) {
  const std::size_t frames = audio.left.size();
  if (!(peak > 0.0f) || audio.sample_rate == 0 || frames == 0) return 0.0;
  const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(kAudibleBlockSecs * audio.sample_rate));
  // Mean squares over both channels against the peak's square, lowered by
  // the range.
  const double least = double{peak} * peak * std::pow(10.0, -kAudibleRangeDb / 10.0);
  for (std::size_t end = frames; end > 0;) {
    const std::size_t from = (end - 1) / block * block;
    double sum = 0.0;
    // Both channels, since music in one alone or in opposite phase in the
    // two is heard though the mono mix holds none of it.
    for (const auto* channel : {&audio.left, &audio.right}) {
      for (std::size_t i = from; i < std::min(end, channel->size()); ++i) sum += double{(*channel)[i]} * (*channel)[i];
    }
    if (sum / static_cast<double>(2 * (end - from)) >= least) return static_cast<double>(end) / audio.sample_rate;
    end = from;
  }
  return 0.0;
}

scorer::SongInput scorer_input(const SongAnalysis& song, const SongMeasures* measures) {
  return {song.audio->mono, song.audio->sample_rate, song.beat_grid ? &*song.beat_grid : nullptr, song.phrases,
          measures != nullptr ? &measures->scoring : nullptr};
}

SongMeasures measure_song(const SongAnalysis& song) {
  SongMeasures m;
  m.loudness = normalize::measure_loudness(song.audio->mono).loudness;
  m.peak = std::max(normalize::peak_of(song.audio->left), normalize::peak_of(song.audio->right));
  m.audible_end = audible_end(*song.audio, m.peak);
  m.scoring = scorer::measure_song(scorer_input(song), song.zones);
  return m;
}

}  // namespace engine
