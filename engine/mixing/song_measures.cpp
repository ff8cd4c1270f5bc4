#include "engine/mixing/song_measures.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace engine {

double audible_end(const AudioData& audio) {
  // Both channels, since music in one alone or in opposite phase in the two
  // is heard though the mono mix holds none of it.
  const std::size_t frames = audio.left.size();
  const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(kAudibleBlockSecs * audio.sample_rate));
  std::vector<double> power;
  for (std::size_t from = 0; from < frames; from += block) {
    const std::size_t to = std::min(frames, from + block);
    double sum = 0.0;
    for (const auto* channel : {&audio.left, &audio.right}) {
      for (std::size_t i = from; i < std::min(to, channel->size()); ++i) sum += double{(*channel)[i]} * (*channel)[i];
    }
    power.push_back(sum / static_cast<double>(2 * (to - from)));
  }
  const double loudest = power.empty() ? 0.0 : *std::max_element(power.begin(), power.end());
  if (!(loudest > 0.0) || audio.sample_rate == 0) return 0.0;
  const double least = loudest * std::pow(10.0, -kAudibleRangeDb / 10.0);
  std::size_t end = power.size();
  while (end > 0 && !(power[end - 1] >= least)) --end;
  return static_cast<double>(std::min(frames, end * block)) / static_cast<double>(audio.sample_rate);
}

scorer::SongInput scorer_input(const SongAnalysis& song, const SongMeasures* measures) {
  return {song.audio->mono, song.audio->sample_rate, song.beat_grid ? &*song.beat_grid : nullptr, song.phrases,
          measures != nullptr ? &measures->scoring : nullptr};
}

SongMeasures measure_song(const SongAnalysis& song) {
  SongMeasures m;
  m.loudness = normalize::measure_loudness(song.audio->mono).loudness;
  m.peak = std::max(normalize::peak_of(song.audio->left), normalize::peak_of(song.audio->right));
  m.audible_end = audible_end(*song.audio);
  m.scoring = scorer::measure_song(scorer_input(song), song.zones);
  return m;
}

}  // namespace engine
