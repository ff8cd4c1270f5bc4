#include "tests/support/beat_pairs.h"

#include <algorithm>
#include <cmath>

#include "tests/support/kicks.h"

namespace testsupport {
namespace {

// About 50 s: four bars of intro (drums alone), the body, four bars of
// outro (drums and bass).
GrooveSong song(const Groove& groove, double bpm, double first_beat, std::uint32_t rate, std::uint32_t seed,
                bool bass = true) {
  GrooveSong s;
  s.bpm = bpm;
  s.sample_rate = rate;
  s.first_beat = first_beat;
  s.seed = seed;
  s.tonic = static_cast<int>(seed % 12);
  const std::size_t bars = static_cast<std::size_t>(std::ceil(50.0 / (240.0 / bpm)));
  s.parts = {{4, groove, true, false, false, 0.8}, {bars - 8, groove, true, bass}, {4, groove, true, bass, false, 0.8}};
  return s;
}

// Hip-hop with its kicks on 1, the "and" of 2 and the "and" of 3, snare
// on 2 and 4, hats on the eighths, the bass with the first and last kick:
// at 64 to 90 BPM no gap between its kicks is so long that kick_onsets
// takes a snare for one.
Groove dotted_hip_hop() {
  Groove g{"dotted hip-hop",
           {{0, Voice::Kick, 1.0},
            {1.5, Voice::Kick, 0.9},
            {2.5, Voice::Kick, 0.9},
            {1, Voice::Snare, 0.85},
            {3, Voice::Snare, 0.85}}};
  for (int i = 0; i < 8; ++i) g.hits.push_back({i * 0.5, Voice::ClosedHat, i % 2 == 0 ? 0.3 : 0.2});
  g.hits.push_back({0, Voice::Bass, 0.5, 1.4});
  g.hits.push_back({2.5, Voice::Bass, 0.5, 1.2});
  return g;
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

std::vector<BeatPair> octave_pairs() {
  const Groove hip_hop_beat = dotted_hip_hop();
  const Groove dnb = breakbeat();
  const Groove house = four_on_the_floor();
  // Where each groove's kicks lie within its beat.  Drum and bass plays
  // without its sub-bass, whose long notes kick_onsets would take for
  // kicks.
  const std::vector<double> on_beats_and_offbeats = {0.0, 0.5};
  return {
      {"hip-hop 87 into drum and bass 172", song(hip_hop_beat, 87, 0.21, 44100, 21),
       song(dnb, 172, 0.64, 44100, 22, false), on_beats_and_offbeats, on_beats_and_offbeats},
      {"hip-hop 85 into drum and bass 170 at 48 kHz", song(hip_hop_beat, 85, 1.13, 48000, 23),
       song(dnb, 170, 0.05, 48000, 24, false), on_beats_and_offbeats, on_beats_and_offbeats},
      {"techno 140 into hip-hop 70",
       song(techno(), 140, 0.37, 44100, 25),
       song(hip_hop_beat, 70, 1.9, 44100, 26),
       {0.0},
       on_beats_and_offbeats},
      {"drum and bass 174 into hip-hop 87, 44.1 into 48 kHz", song(dnb, 174, 0.52, 44100, 27, false),
       song(hip_hop_beat, 87, 0.08, 48000, 28), on_beats_and_offbeats, on_beats_and_offbeats},
      {"house 128 into half-time hip-hop 64",
       song(house, 128, 0.9, 44100, 29),
       song(hip_hop_beat, 64, 2.3, 44100, 30),
       {0.0},
       on_beats_and_offbeats},
  };
}

double a_beats_per_b_beat(const BeatPair& pair) {
  const double ratio = pair.a.bpm / pair.b.bpm;
  double best = 1.0;
  for (const double octave : {2.0, 0.5}) {
    if (std::abs(std::log(ratio / octave)) < std::abs(std::log(ratio / best))) best = octave;
  }
  return best;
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
  // The kicks of the whole transition, of which those in the last seconds:
  // heard from a cut at their start, a sound already playing there would
  // rise out of nothing and count as a kick.
  const double from = length - std::min(length, last_secs);
  std::vector<double> late = kick_onsets(mono, sample_rate);
  late.erase(late.begin(), std::lower_bound(late.begin(), late.end(), from));
  m.late_kicks = late.size();
  // A's own kicks, still heard in the fade, lie at A's places of its beats.
  const double b_beat = period * a_beats_per_b_beat(pair);
  for (const double t : late) {
    const std::span<const double> one(&t, 1);
    m.late_on_grid += count_on_grid(one, first, b_beat, pair.kick_places_b, tolerance) > 0 ||
                      count_on_grid(one, first, period, pair.kick_places_a, tolerance) > 0;
  }
  // kick_onsets hears a kick at least 0.65 of the loudest low sound around
  // it; a ghost kick below that is not counted on.
  double loudest = 0.0;
  for (const Hit& h : pair.b.parts[1].groove.hits) loudest = std::max(loudest, h.voice == Voice::Kick ? h.level : 0.0);
  double kicks_per_bar = 0.0;
  for (const Hit& h : pair.b.parts[1].groove.hits) kicks_per_bar += h.voice == Voice::Kick && h.level >= 0.7 * loudest;
  const double kicks_per_beat = kicks_per_bar / 4.0;
  m.late_expected = static_cast<std::size_t>(std::min(last_secs, length) / b_beat * kicks_per_beat);
  return m;
}

double kick_bar_period(std::span<const float> samples, std::uint32_t sample_rate, double expected_bar) {
  const std::vector<double> kicks = kick_onsets(samples, sample_rate);
  std::vector<double> intervals;
  for (std::size_t i = 0; i < kicks.size(); ++i) {
    const double want = kicks[i] + expected_bar;
    const auto at = std::lower_bound(kicks.begin(), kicks.end(), want);
    double best = -1.0;
    for (auto it : {at, at == kicks.begin() ? at : at - 1}) {
      if (it == kicks.end()) continue;
      const double d = *it - kicks[i];
      if (std::abs(d - expected_bar) <= 0.05 * expected_bar &&
          (best < 0.0 || std::abs(d - expected_bar) < std::abs(best - expected_bar))) {
        best = d;
      }
    }
    if (best > 0.0) intervals.push_back(best);
  }
  // The last bar's kicks have no bar after them.
  const double bars = static_cast<double>(samples.size()) / sample_rate / expected_bar;
  const double followed = bars > 1.0 ? static_cast<double>(kicks.size()) * (bars - 1.0) / bars : 0.0;
  if (intervals.empty() || static_cast<double>(intervals.size()) < 0.5 * followed) return 0.0;
  std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                   intervals.end());
  return intervals[intervals.size() / 2];
}

}  // namespace testsupport
