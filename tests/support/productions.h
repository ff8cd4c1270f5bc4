// Generated songs as producers make them in a sequencer, with what the
// simple drum songs lack and real dance and pop songs have: kicks with a
// short click and a long low body that peaks tens of milliseconds after the
// attack, pads and chords side-chained to the kick, off-beat and rolling
// basses louder in the low band than the kick, plucks on every sixteenth
// with swing, hats, claps, crashes at section starts, reverb, intros
// without drums, a pickup before bar 1 and breakdowns.  Every beat's true
// place is known by construction: the kick attacks, the downbeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/songs.h"

namespace testsupport {

// How the kick starts and how its low body grows.
enum class KickShape {
  ClickAndBody,  // 3 ms click, then a 40–60 Hz body whose level peaks 30–60 ms in, 300 ms decay
  Punchy,        // click and a body at full level within 5 ms, 200 ms decay
  Boomy,         // a soft click and a slow body peaking about 70 ms in, 400 ms decay
  Sine808,       // no click: a sine that starts at once, falls to 45 Hz, 400 ms decay
};

enum class BassLine {
  None,
  Roots,    // the chord root on every beat, with the kick
  OffBeat,  // on the "and" of every beat, between the kicks (house, trance)
  Rolling,  // the three sixteenths after every kick
};

// Where the kick and the snare fall in the bar.
enum class DrumPattern {
  Dance,    // the kick on every beat, or on 1 and 3 under a snare on 2 and 4 (kick_on_every_beat)
  BoomBap,  // the kick on 1 and the "and" of 3, a loud snare on 2 and 4 (hip-hop)
  OneDrop,  // nothing on 1: the kick and a rim shot together on 3 alone (reggae)
};

enum class Intro {
  Pads,   // pads alone
  Riser,  // pads and a noise riser that swells into bar 1 of the drums
  Hats,   // pads and off-beat hats, no kick
};

// One song's recipe.  Levels are relative to the kick's.
struct Production {
  std::string name;
  double bpm = 124.0;
  std::uint32_t sample_rate = 44100;
  double first_downbeat = 0.0;  // s: the attack of the first bar's first beat
  std::size_t bars = 24;        // bars from first_downbeat, the intro and breakdown included
  int tonic = 9;                // pitch class of the key's tonic (9 = A)
  bool minor = true;
  std::uint32_t seed = 1;

  KickShape kick = KickShape::ClickAndBody;
  double kick_level = 1.0;
  bool kick_on_every_beat = true;  // false: kick on 1 and 3, snare on 2 and 4 (pop, reggae one drop off)
  DrumPattern drums = DrumPattern::Dance;
  BassLine bass = BassLine::OffBeat;
  double bass_level = 1.0;  // 1.5 makes the bass louder in the low band than the kick
  bool pads = true;
  bool pushed_chords = false;    // the pads change an eighth before the bar line (but the first)
  double sidechain_depth = 0.8;  // how far the pads and bass duck at each kick (0 … 1)
  bool plucks = false;           // an arpeggio on every sixteenth
  double swing = 0.0;            // late second and fourth sixteenths, as a fraction of a sixteenth
  bool offbeat_hats = true;
  bool sixteenth_hats = false;
  bool open_hats = false;  // open hats on the off-beats, loud
  bool claps = true;       // on 2 and 4
  bool skank = false;      // a short, bright chord stab on 2 and 4 (reggae)
  bool crashes = true;     // on the downbeat of every eighth bar
  double reverb = 0.0;     // send level of the reverb (0 … 1), tail of about 1.5 s

  std::size_t intro_bars = 0;  // bars from first_downbeat without drums or bass
  Intro intro = Intro::Pads;
  bool pickup = false;           // a snare fill on the two beats before first_downbeat
  std::size_t breakdown_at = 0;  // bar where a breakdown without drums starts (0: none)
  std::size_t breakdown_bars = 0;
  std::size_t bars_per_chord = 1;  // the chord loop changes every this many bars
  float gain = 0.5f;
};

struct ProducedSong {
  Stereo audio;
  std::vector<double> kicks;      // s: the attack of every kick on a beat, ascending (not the "and" of 3)
  std::vector<double> downbeats;  // s: the first beat of every bar, from first_downbeat
  double period = 0.0;            // s: one beat
};

// The song, deterministic for its recipe.  The audio runs from 0 to the end
// of the last bar plus a second of tails.
ProducedSong produce(const Production& p);

// base played as techno, its tempo, length, key and seed kept: punchy
// kicks, a rolling bass, swung plucks, sixteenth hats, no pads, no claps.
Production techno_groove(Production base);

// A table of recipes that between them hold every trait above, alone and
// together: tempos 85 to 175 BPM, first downbeats anywhere in the first
// bar, 44.1 and 48 kHz, about 40 s each.
std::vector<Production> production_table();

// Slow songs of 80 to 95 BPM, each kind at 80, 85, 88, 91 and 95: boom-bap
// (a boomy kick, a loud snare, swung sixteenth hats), a reggae one-drop
// (kick and rim on 3 alone, a skank on 2 and 4, roots in the bass) and a
// ballad (a soft kick on 1 and 3, a soft snare, pads, long reverb; at 85
// and 91 its chords pushed an eighth ahead of the bar line), first
// downbeats anywhere in the first bar, about 40 s each.
std::vector<Production> slow_songs();

// Songs where every hit sits in a full mix and none stands far above what
// lies under it: side-chained pads, a loud off-beat bass, sixteenth plucks,
// hats, claps and reverb over the kicks; a house song at 124 BPM and 44.1
// kHz and a swung trance song at 138 BPM and 48 kHz, each about `seconds`
// long.
std::vector<Production> dense_songs(double seconds);

}  // namespace testsupport
