#include "tests/support/beat_pairs.h"

#include <cmath>

#include "tests/support/kicks.h"

namespace testsupport {
namespace {

// About 50 s: four bars of intro (drums alone), the body, four bars of
// outro (drums and bass).
GrooveSong song(const Groove& groove, double bpm, double first_beat, std::uint32_t rate, std::uint32_t seed) {
  GrooveSong s;
  s.bpm = bpm;
  s.sample_rate = rate;
  s.first_beat = first_beat;
  s.seed = seed;
  s.tonic = static_cast<int>(seed % 12);
  const std::size_t bars = static_cast<std::size_t>(std::ceil(50.0 / (240.0 / bpm)));
  s.parts = {{4, groove, true, false, false, 0.8}, {bars - 8, groove}, {4, groove, true, true, false, 0.8}};
  return s;
}

}  // namespace

std::vector<BeatPair> beat_pairs() {
  const Groove house = four_on_the_floor();
  const Groove offbeat_hat = four_on_the_floor(0.5, true, false);
  const Groove pop = pop_eighths();
  const Groove rock = backbeat();
  const std::vector<double> beat = {0.0};
  const std::vector<double> beat_and_offbeat = {0.0, 0.5};
  return {
      {"house 124 into house 124", song(house, 124, 0.137, 44100, 1), song(house, 124, 1.371, 44100, 2), beat, beat},
      {"pop 128 into pop 126 at 48 kHz", song(pop, 128, 0.05, 48000, 3), song(pop, 126, 0.83, 48000, 4), beat, beat},
      {"off-beat hats 126 into backbeat 124, 44.1 into 48 kHz", song(offbeat_hat, 126, 1.62, 44100, 5),
       song(rock, 124, 0.18, 48000, 6), beat, beat_and_offbeat},
      {"backbeat 120 into house 121", song(rock, 120, 0.33, 48000, 7), song(house, 121, 1.05, 48000, 8),
       beat_and_offbeat, beat},
      {"house 128 into off-beat hats 124", song(house, 128, 0.44, 44100, 9), song(offbeat_hat, 124, 1.73, 44100, 10),
       beat, beat},
      {"pop 122 into house 127", song(pop, 122, 0.71, 44100, 11), song(house, 127, 0.29, 44100, 12), beat, beat},
      {"house 174 into pop 172", song(house, 174, 0.95, 44100, 13), song(pop, 172, 0.12, 44100, 14), beat, beat},
      {"off-beat hats 128 into house 125.5, 48 into 44.1 kHz", song(offbeat_hat, 128, 1.2, 48000, 15),
       song(house, 125.5, 0.61, 44100, 16), beat, beat},
  };
}

BeatMatch match_beats(std::span<const float> mono, std::uint32_t sample_rate, std::size_t fade_start, double exit_time,
                      const BeatPair& pair, double last_secs, double tolerance) {
  const double period = 60.0 / pair.a.bpm;
  // The transition's first sample is A's at exit − lead-in.
  const double first = pair.a.first_beat - (exit_time - static_cast<double>(fade_start) / sample_rate);
  BeatMatch m;
  const std::vector<double> lead = kick_onsets(mono.first(fade_start), sample_rate);
  m.lead_kicks = lead.size();
  m.lead_on_grid = count_on_grid(lead, first, period, pair.kick_places_a, tolerance);
  const double length = static_cast<double>(mono.size()) / sample_rate;
  const std::size_t from = mono.size() - std::min(mono.size(), static_cast<std::size_t>(last_secs * sample_rate));
  std::vector<double> late = kick_onsets(mono.subspan(from), sample_rate);
  for (double& t : late) t += static_cast<double>(from) / sample_rate;
  m.late_kicks = late.size();
  m.late_on_grid = count_on_grid(late, first, period, pair.kick_places_b, tolerance);
  double kicks_per_bar = 0.0;
  for (const Hit& h : pair.b.parts[1].groove.hits) kicks_per_bar += h.voice == Voice::Kick ? 1.0 : 0.0;
  const double kicks_per_beat = kicks_per_bar / 4.0;
  m.late_expected = static_cast<std::size_t>(std::min(last_secs, length) / period * kicks_per_beat);
  return m;
}

}  // namespace testsupport
