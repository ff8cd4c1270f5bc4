// Generated songs made of the drum patterns DJs play: four-on-the-floor
// house and techno, backbeat pop and rock, hip-hop, drum-and-bass
// breakbeats, trap, and a syncopated drum-machine groove, played in parts
// (intro, verse, chorus, breakdown, …) of whole bars over a four-bar chord
// loop with a bass line on the chord roots.  The truth of every song (its
// tempo, its first beat, where its parts change) is known by construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/songs.h"

namespace testsupport {

enum class Voice { Kick, NoiseKick, Snare, Clap, ClosedHat, OpenHat, Bass, Sub };

// One sound of a groove.
struct Hit {
  double beat;  // position in the bar, in beats (0 ≤ beat < 4)
  Voice voice;
  double level = 1.0;   // peak level relative to the kick's
  double length = 0.5;  // beats; only Bass and Sub hold their note
};

// A bar of drums and bass, played bar after bar.
struct Groove {
  std::string name;
  std::vector<Hit> hits;
};

// Kick on every beat, a hi-hat on every off-beat (open or closed) at
// hat_level of the kick's level, a clap on 2 and 4, and (optionally) the
// bass on the off-beats.
Groove four_on_the_floor(double hat_level = 0.35, bool open_hat = false, bool offbeat_bass = true);
// Techno: kick on every beat, closed hats on the sixteenths, an open hat on
// the off-beats, a quiet clap on 2 and 4 and a rolling bass between kicks.
Groove techno();
// Pop and rock: kick on 1, 3 and the "and" of 3, snare on 2 and 4, hats on
// the eighths, the bass with the kick.
Groove backbeat();
// The pattern of make_song: kick on every beat, snare on 2 and 4, hats and
// bass on the eighths.
Groove pop_eighths();
// Kick on every beat and snare on 2 and 4, nothing else.
Groove kick_and_snare();
// Hip-hop (boom bap): kick on 1, the last sixteenth of 1 and the "and" of
// 3, snare on 2 and 4, hats on the eighths, the bass with the kick.
Groove hip_hop();
// Drum and bass: a two-step breakbeat (kick on 1 and the "and" of 3, snare
// on 2 and 4, ghost snares), hats on the eighths and long sub-bass notes.
Groove breakbeat();
// Trap: 808 kicks off the beat, a clap with snare on 3 only (half time),
// hats on the sixteenths with a triplet roll.
Groove trap();
// A drum-machine groove with the kick syncopated on every third eighth (1,
// the "and" of 2, 4), quiet hats on the eighths and, optionally, claps on 2
// and 4.
Groove syncopated_machine(bool claps = false);

// A stretch of whole bars of one groove.
struct SongPart {
  std::size_t bars = 16;
  Groove groove;
  bool drums = true;  // the groove's drum hits
  bool bass = true;   // the groove's Bass and Sub hits
  bool chords = true;
  double level = 1.0;  // scales everything in the part
};

struct GrooveSong {
  double bpm = 124.0;
  std::uint32_t sample_rate = 44100;
  double first_beat = 0.0;  // s: silence before the first bar
  int tonic = 0;            // pitch class of the key's tonic, 0 = C
  bool minor = false;
  std::uint32_t seed = 1;
  double jitter_secs = 0.0;   // each hit moves up to this far either way
  double level_spread = 0.0;  // each hit's level varies by up to this fraction
  float gain = 0.5f;
  std::size_t bars_per_chord = 1;  // the chord loop moves on every this many bars
  std::vector<SongPart> parts;
};

// The song, bar after bar, ending with its last bar.  Deterministic for a
// seed.
Stereo make_groove_song(const GrooveSong& song);

// A song of one groove throughout, long enough for `seconds` (whole bars).
GrooveSong steady_song(const Groove& groove, double bpm, double seconds, double first_beat = 0.0,
                       std::uint32_t seed = 1);

// The bar at which each part after the first starts.
std::vector<std::size_t> part_starts(const GrooveSong& song);

}  // namespace testsupport
