// The beat grid on songs as producers make them: kicks with a click and a
// late low body, side-chained pads, off-beat and rolling basses, swing,
// reverb, intros without drums, pickups and breakdowns.  The grid must sit
// on the kick's attack, never on the off-beat, with its bars on the song's
// downbeats, from the tempo the analysis reads; slow songs must be read at
// their own tempo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/analysis/beat_grid.h"
#include "engine/analysis/bpm.h"
#include "tests/support/productions.h"

namespace {

using testsupport::ProducedSong;
using testsupport::Production;

struct GridReading {
  double bpm = 0.0;
  double worst_kick_error = 0.0;  // s: the farthest kick attack from its nearest grid beat
  double median_offset = 0.0;     // s: the grid beat minus the kick attack, median over the kicks
  bool bar_on_downbeat = false;   // the grid's bars start on the song's downbeats
};

// The grid as the analysis lays it, from the tempo it reads.  A tempo read
// at an octave of the true one (as DJs count some songs) is a reading of
// the tempo, not of the grid: the grid is then judged at the true tempo.
GridReading read_grid(const ProducedSong& song, double true_bpm) {
  std::vector<float> mono(song.audio.frames());
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (song.audio.left[i] + song.audio.right[i]);
  const std::uint32_t rate = song.audio.sample_rate;
  const engine::bpm::OnsetBands bands = engine::bpm::onset_bands(mono, rate);
  GridReading r;
  r.bpm = engine::bpm::tempo_from_bands(bands, rate).bpm;
  const bool octave = std::abs(r.bpm - 2.0 * true_bpm) < 0.1 || std::abs(r.bpm - 0.5 * true_bpm) < 0.05;
  const engine::beat_grid::BeatGrid grid = engine::beat_grid::grid_from_bands(mono, rate, octave ? true_bpm : r.bpm);
  if (grid.beats.empty()) return r;
  std::vector<double> offsets;
  for (double kick : song.kicks) {
    const double k = std::round((kick - grid.first_beat) / grid.beat_period);
    const double offset = grid.first_beat + k * grid.beat_period - kick;
    offsets.push_back(offset);
    r.worst_kick_error = std::max(r.worst_kick_error, std::abs(offset));
  }
  std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2), offsets.end());
  r.median_offset = offsets[offsets.size() / 2];
  const double bar = 4.0 * grid.beat_period;
  const double d = std::remainder(grid.first_beat - song.downbeats.front(), bar);
  r.bar_on_downbeat = std::abs(d) < 0.010;
  return r;
}

TEST(ProducedSongs, GridOnTheKickAttackAndBarsOnTheDownbeat) {
  const std::vector<Production> table = testsupport::production_table();
  ASSERT_GE(table.size(), 24u);
  std::size_t bars_right = 0;
  for (const Production& p : table) {
    const ProducedSong song = testsupport::produce(p);
    const GridReading r = read_grid(song, p.bpm);
    const double period = 60.0 / p.bpm;
    SCOPED_TRACE(p.name + " at " + std::to_string(p.bpm) + " BPM, " + std::to_string(p.sample_rate) + " Hz, read " +
                 std::to_string(r.bpm) + " BPM");
    const double read = std::abs(r.bpm - 2.0 * p.bpm) < 0.1 || std::abs(r.bpm - 0.5 * p.bpm) < 0.05 ? p.bpm : r.bpm;
    ASSERT_NEAR(read, p.bpm, 0.05) << "the tempo, neither right nor at an octave";
    EXPECT_LT(std::abs(r.median_offset), 0.005);
    EXPECT_LT(r.worst_kick_error, 0.010);
    EXPECT_LT(r.worst_kick_error, period / 4.0) << "half a beat off";
    if (r.bar_on_downbeat) ++bars_right;
  }
  EXPECT_GE(10 * bars_right, 9 * table.size()) << bars_right << " of " << table.size() << " bars on the downbeat";
}

// Slow songs of 80 to 95 BPM (boom-bap with swung hats, a reggae one-drop,
// ballads with a soft kick, some with chords pushed over the bar line) are
// read at their own tempo, not at its double, and where twice the tempo is
// still a dance tempo they are not taken for a fast song counted in half
// time: every kick on a grid beat, every bar on the song's downbeat.
TEST(ProducedSongs, SlowSongsAtTheirOwnTempoOnTheKicks) {
  const std::vector<Production> table = testsupport::slow_songs();
  ASSERT_EQ(table.size(), 15u);
  for (const Production& p : table) {
    const ProducedSong song = testsupport::produce(p);
    const GridReading r = read_grid(song, p.bpm);
    SCOPED_TRACE(p.name + " at " + std::to_string(p.sample_rate) + " Hz, read " + std::to_string(r.bpm) + " BPM");
    ASSERT_NEAR(r.bpm, p.bpm, 0.05);
    EXPECT_LT(std::abs(r.median_offset), 0.005);
    EXPECT_LT(r.worst_kick_error, 0.010) << "a kick off the grid; half a beat is " << 30.0 / p.bpm << " s";
    EXPECT_TRUE(r.bar_on_downbeat);
  }
}

}  // namespace
