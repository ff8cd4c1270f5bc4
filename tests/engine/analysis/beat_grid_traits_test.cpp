// The beat grid on what human-made songs hold and a grid read from the kick
// alone misses: beats without a kick on each (a one-drop, a backbeat whose
// snare is the loudest hit, a chiptune "kick" of noise without a low body),
// off-beat basses and hats louder than anything on the beat, a long opening
// of chords alone, and one chord held for eight bars.  The grid must sit on
// the beat, never on the off-beat, with its bars on the song's downbeats,
// from the tempo the analysis reads.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "tests/support/grooves.h"

namespace {

using testsupport::Groove;
using testsupport::GrooveSong;
using testsupport::SongPart;
using testsupport::Voice;

void add(Groove& g, Voice v, std::initializer_list<double> beats, double level, double length = 0.5) {
  for (double b : beats) g.hits.push_back({b, v, level, length});
}

// Reggae's one-drop: no kick on 1, kick and snare together on 3, the skank
// (a clap) on 2 and 4, the hats on the eighths and a bass phrase from 1.
Groove one_drop() {
  Groove g{"one drop", {}};
  add(g, Voice::Kick, {2}, 1.0);
  add(g, Voice::Snare, {2}, 0.8);
  add(g, Voice::Clap, {1, 3}, 0.5);
  add(g, Voice::ClosedHat, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.25);
  add(g, Voice::Bass, {0, 1.5}, 0.6, 0.9);
  add(g, Voice::Bass, {3}, 0.5, 0.45);
  return g;
}

// A backbeat without four on the floor, as drum machines play funk: the
// kick on 1 and then on the "and" of 2 and of 3, the snare on 2 and 4 the
// loudest hit, hats on the eighths.
Groove loud_backbeat() {
  Groove g{"loud backbeat", {}};
  add(g, Voice::Kick, {0, 1.5, 2.5}, 0.7);
  add(g, Voice::Snare, {1, 3}, 1.0);
  add(g, Voice::ClosedHat, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.3);
  add(g, Voice::Bass, {0, 1.5, 2.5}, 0.45, 0.45);
  return g;
}

// Chiptune: a noise "kick" on every beat, noise hats on the off-beats and a
// bass on every eighth.
Groove chiptune() {
  Groove g{"chiptune", {}};
  add(g, Voice::NoiseKick, {0, 1, 2, 3}, 1.0);
  add(g, Voice::ClosedHat, {0.5, 1.5, 2.5, 3.5}, 0.5);
  add(g, Voice::Snare, {1, 3}, 0.4);
  add(g, Voice::Bass, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.4, 0.45);
  return g;
}

// Off-beat bass and open hats louder than anything on the beat, over a soft
// kick on 1 and 3 and a clap on 2 and 4.
Groove loud_off_beats() {
  Groove g{"loud off-beats", {}};
  add(g, Voice::Kick, {0, 2}, 0.5);
  add(g, Voice::Clap, {1, 3}, 0.4);
  add(g, Voice::OpenHat, {0.5, 1.5, 2.5, 3.5}, 0.8);
  add(g, Voice::Bass, {0.5, 1.5, 2.5, 3.5}, 1.0, 0.4);
  return g;
}

// A fast backbeat: the kick on 1 and 3 under the snare on 2 and 4, the
// loudest hit, hats on the beats and the bass with the kick.
Groove fast_backbeat() {
  Groove g{"fast backbeat", {}};
  add(g, Voice::Kick, {0, 2}, 0.4);
  add(g, Voice::Snare, {1, 3}, 1.0);
  add(g, Voice::Clap, {1, 3}, 0.6);
  add(g, Voice::ClosedHat, {1, 3}, 0.4);
  add(g, Voice::Bass, {0, 2}, 0.5, 0.9);
  return g;
}

// A steady song of one groove, its first beat anywhere in the first beat.
GrooveSong song_of(const Groove& groove, double bpm, double first_beat, std::uint32_t seed) {
  GrooveSong song = testsupport::steady_song(groove, bpm, 40.0, first_beat, seed);
  song.jitter_secs = 0.001;
  song.level_spread = 0.1;
  return song;
}

struct TraitCase {
  std::string name;
  GrooveSong song;
};

void PrintTo(const TraitCase& c, std::ostream* os) { *os << c.name; }

std::vector<TraitCase> traits() {
  std::vector<TraitCase> cases;
  cases.push_back({"one_drop", song_of(one_drop(), 92.0, 0.31, 1)});
  cases.push_back({"backbeat_snare_loudest", song_of(loud_backbeat(), 104.0, 0.17, 2)});
  cases.push_back({"chiptune_noise_kick", song_of(chiptune(), 127.0, 0.05, 3)});
  cases.push_back({"off_beat_bass_and_hats_loudest", song_of(loud_off_beats(), 120.0, 0.22, 4)});
  // Sixteen bars of chords alone before the drums and the bass come in.
  GrooveSong opening = song_of(testsupport::backbeat(), 118.0, 0.4, 5);
  opening.parts.front().bars = 14;
  opening.parts.insert(opening.parts.begin(), SongPart{16, testsupport::backbeat(), false, false, true, 1.0});
  cases.push_back({"long_opening_of_chords", opening});
  // Each chord held for eight bars over house drums and a bass on the roots.
  GrooveSong held = song_of(testsupport::four_on_the_floor(0.3, false, false), 124.0, 0.12, 6);
  add(held.parts.front().groove, Voice::Bass, {0, 1, 2, 3}, 0.5, 0.45);
  held.bars_per_chord = 8;
  held.parts.front().bars = 32;
  cases.push_back({"one_chord_for_eight_bars", held});
  return cases;
}

class GridTraits : public testing::TestWithParam<TraitCase> {};

// Judged at the true tempo where the analysis reads an octave of it (as DJs
// count some songs): the octave is the tempo's reading, not the grid's.
TEST_P(GridTraits, OnTheBeatWithBarsOnTheDownbeat) {
  const GrooveSong& song = GetParam().song;
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_groove_song(song));
  const engine::bpm::OnsetBands bands = engine::bpm::onset_bands(audio.mono, audio.sample_rate);
  const double read = engine::bpm::tempo_from_bands(bands, audio.sample_rate).bpm;
  const bool octave = std::abs(read - 2.0 * song.bpm) < 0.1 || std::abs(read - 0.5 * song.bpm) < 0.05;
  ASSERT_TRUE(octave || std::abs(read - song.bpm) < 0.05) << "read " << read << " BPM";
  const engine::beat_grid::BeatGrid grid =
      engine::beat_grid::grid_from_bands(audio.mono, audio.sample_rate, octave ? song.bpm : read);
  const double period = 60.0 / song.bpm;
  EXPECT_LT(std::abs(std::remainder(grid.first_beat - song.first_beat, period)), 0.010);
  EXPECT_LT(std::abs(std::remainder(grid.first_beat - song.first_beat, 4.0 * period)), 0.010)
      << "the first downbeat " << grid.first_beat << " s, the song's bars start at " << song.first_beat << " s";
}

// A fast backbeat counted in half time (176 BPM gridded at 88, as the
// tempo's ranges allow): its loudest hits, the snares on 2 and 4, recur at
// the slow period as well as the kicks do, but the bar starts on the
// kick's beat, where the chords change.  Every slow beat must lie on a
// fast beat 1 or 3 and the first bar on one of the song's bar lines.
TEST(GridTraitsHalfTime, SlowBeatOnTheBarsSide) {
  const GrooveSong song = song_of(fast_backbeat(), 176.0, 0.17, 7);
  const engine::AudioData audio = testsupport::to_audio(testsupport::make_groove_song(song));
  const engine::beat_grid::BeatGrid grid =
      engine::beat_grid::build_beat_grid(audio.mono, audio.sample_rate, 0.5 * song.bpm);
  const double bar = 4.0 * 60.0 / song.bpm;
  EXPECT_LT(std::abs(std::remainder(grid.first_beat - song.first_beat, bar)), 0.010)
      << "the first downbeat " << grid.first_beat << " s, the song's bars start at " << song.first_beat << " s";
}

INSTANTIATE_TEST_SUITE_P(HumanMadeSongs, GridTraits, testing::ValuesIn(traits()),
                         [](const testing::TestParamInfo<TraitCase>& info) { return info.param.name; });

}  // namespace
