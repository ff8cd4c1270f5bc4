/*
 * Builds test songs from tables of hits: each groove function lists one bar, and make_groove_song
 * plays such bars, part after part, into a stereo buffer at times worked out from the tempo.
 * Kicks, bass notes and chords are rendered once into a cache kept for the song, while noise
 * sounds are made anew at each hit. One generator seeded by the song serves timing, level and
 * noise, so the order of hits and parts shapes the result. steady_song sets up a song of one part,
 * and part_starts tells where later parts begin.
 */
#include "tests/support/grooves.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "tests/support/voices.h"

namespace testsupport {
namespace {

// Voice levels that give each voice the kick's peak (0.9) at a Hit level of
// 1.0; the noise voices by their usual peak, not their rare largest one.
constexpr double kNoiseKickScale = 0.9 / 0.8;
constexpr double kSnareScale = 0.9 / 0.5;
constexpr double kHatScale = 0.9 / 0.22;
constexpr double kClapScale = 0.9 / 0.5;
constexpr double kBassScale = 0.9 / 0.45;
constexpr double kSubScale = 0.9 / 0.7;

void add(Groove& g, Voice v, std::initializer_list<double> beats, double level, double length = 0.5) {
  for (double b : beats) g.hits.push_back({b, v, level, length});
}

bool is_bass(Voice v) { return v == Voice::Bass || v == Voice::Sub; }

// Adds `sound` times level into s from time t (s) on.
void mix(Stereo& s, double t, const Stereo& sound, double level) {
  // Rounds to the nearest sample. t must not be negative, since the index is unsigned; a sound
  // that runs past the end of s is cut off there.
  const auto start = static_cast<std::size_t>(std::llround(t * s.sample_rate));
  const auto g = static_cast<float>(level);
  for (std::size_t i = 0; i < sound.frames() && start + i < s.frames(); ++i) {
    s.left[start + i] += g * sound.left[i];
    s.right[start + i] += g * sound.right[i];
  }
}

// A sound rendered once at level 1 and mixed in wherever it recurs: chords,
// kicks and bass notes are the same at every bar, and synthesising each
// again is most of the cost of a song.
template <typename Render>
const Stereo& rendered(std::map<std::string, Stereo>& cache, const std::string& key, std::uint32_t rate, double length,
                       Render&& render) {
  // On a hit, length and render are ignored, so the key must name everything that changes the
  // sound within one song. The reference stays valid as the cache grows, because a map does not
  // move its elements.
  auto it = cache.find(key);
  if (it == cache.end()) {
    Stereo sound;
    sound.sample_rate = rate;
    sound.left.assign(static_cast<std::size_t>(length * rate) + 1, 0.0f);
    sound.right = sound.left;
    render(sound);
    it = cache.emplace(key, std::move(sound)).first;
  }
  return it->second;
}

}  // namespace

Groove four_on_the_floor(double hat_level, bool open_hat, bool offbeat_bass) {
  Groove g{"four-on-the-floor", {}};
  add(g, Voice::Kick, {0, 1, 2, 3}, 1.0);
  add(g, open_hat ? Voice::OpenHat : Voice::ClosedHat, {0.5, 1.5, 2.5, 3.5}, hat_level);
  add(g, Voice::Clap, {1, 3}, 0.45);
  // At 0.4 beats, each bass note ends before the next kick: 0.5 + 0.4 = 0.9.
  if (offbeat_bass) add(g, Voice::Bass, {0.5, 1.5, 2.5, 3.5}, 0.5, 0.4);
  return g;
}

Groove techno() {
  Groove g{"techno", {}};
  add(g, Voice::Kick, {0, 1, 2, 3}, 1.0);
  for (int i = 0; i < 16; ++i) {
    // Leaves out sixteenths 2, 6, 10 and 14 (beats 0.5, 1.5, …), where the open hat plays; the
    // closed hats on the beats are a little louder than the rest.
    if (i % 4 != 2) add(g, Voice::ClosedHat, {i * 0.25}, i % 4 == 0 ? 0.18 : 0.12);
  }
  add(g, Voice::OpenHat, {0.5, 1.5, 2.5, 3.5}, 0.3);
  add(g, Voice::Clap, {1, 3}, 0.3);
  for (int beat = 0; beat < 4; ++beat) add(g, Voice::Bass, {beat + 0.25, beat + 0.5, beat + 0.75}, 0.35, 0.2);
  return g;
}

Groove backbeat() {
  Groove g{"backbeat", {}};
  add(g, Voice::Kick, {0, 2}, 1.0);
  add(g, Voice::Kick, {2.5}, 0.8);
  add(g, Voice::Snare, {1, 3}, 0.8);
  add(g, Voice::ClosedHat, {0, 1, 2, 3}, 0.35);
  add(g, Voice::ClosedHat, {0.5, 1.5, 2.5, 3.5}, 0.25);
  add(g, Voice::Bass, {0, 2}, 0.5, 0.45);
  add(g, Voice::Bass, {2.5}, 0.5, 1.4);
  return g;
}

Groove pop_eighths() {
  Groove g{"pop eighths", {}};
  add(g, Voice::Kick, {0, 1, 2, 3}, 1.0);
  add(g, Voice::Snare, {1, 3}, 0.55);
  add(g, Voice::ClosedHat, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.27);
  add(g, Voice::Bass, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.5, 0.45);
  return g;
}

Groove kick_and_snare() {
  Groove g{"kick and snare", {}};
  add(g, Voice::Kick, {0, 1, 2, 3}, 1.0);
  add(g, Voice::Snare, {1, 3}, 0.6);
  return g;
}

Groove hip_hop() {
  Groove g{"hip-hop", {}};
  add(g, Voice::Kick, {0}, 1.0);
  add(g, Voice::Kick, {0.75}, 0.6);
  add(g, Voice::Kick, {2.5}, 0.9);
  add(g, Voice::Snare, {1, 3}, 0.85);
  add(g, Voice::ClosedHat, {0, 1, 2, 3}, 0.3);
  add(g, Voice::ClosedHat, {0.5, 1.5, 2.5, 3.5}, 0.2);
  add(g, Voice::Bass, {0}, 0.5, 0.7);
  add(g, Voice::Bass, {2.5}, 0.5, 1.2);
  return g;
}

Groove breakbeat() {
  Groove g{"breakbeat", {}};
  add(g, Voice::Kick, {0}, 1.0);
  add(g, Voice::Kick, {2.5}, 0.9);
  add(g, Voice::Snare, {1, 3}, 0.9);
  add(g, Voice::Snare, {1.75}, 0.25);
  add(g, Voice::Snare, {3.5}, 0.2);
  add(g, Voice::ClosedHat, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.2);
  // The sub notes leave a short gap before the next one: 0 + 2.4 ends before 2.5, and 2.5 + 1.4 =
  // 3.9 before the next bar.
  add(g, Voice::Sub, {0}, 0.6, 2.4);
  add(g, Voice::Sub, {2.5}, 0.6, 1.4);
  return g;
}

Groove trap() {
  Groove g{"trap", {}};
  add(g, Voice::Kick, {0}, 1.0);
  add(g, Voice::Kick, {0.75, 2.5}, 0.8);
  add(g, Voice::Sub, {0}, 0.6, 0.7);
  add(g, Voice::Sub, {0.75}, 0.6, 1.6);
  add(g, Voice::Sub, {2.5}, 0.6, 1.4);
  add(g, Voice::Clap, {2}, 0.9);
  add(g, Voice::Snare, {2}, 0.6);
  // Twelve sixteenths fill beats 0 to 2.75; the six hits of the next line share the last beat,
  // from 3.0 to about 3.83.
  for (int i = 0; i < 12; ++i) add(g, Voice::ClosedHat, {i * 0.25}, i % 2 == 0 ? 0.22 : 0.15);
  for (int i = 0; i < 6; ++i) add(g, Voice::ClosedHat, {3.0 + i / 6.0}, 0.15);
  return g;
}

Groove syncopated_machine(bool claps) {
  Groove g{claps ? "syncopated drum machine with claps" : "syncopated drum machine", {}};
  // The pattern starts afresh each bar, so the step from 3 to the next bar's first kick is one
  // beat, not one and a half.
  add(g, Voice::Kick, {0, 1.5, 3}, 1.0);
  add(g, Voice::ClosedHat, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.15);
  if (claps) add(g, Voice::Clap, {1, 3}, 0.5);
  add(g, Voice::Bass, {0, 1.5, 3}, 0.5, 0.45);
  return g;
}

Stereo make_groove_song(const GrooveSong& song) {
  const double period = 60.0 / song.bpm;
  const double bar = 4.0 * period;
  std::size_t bars = 0;
  for (const auto& p : song.parts) bars += p.bars;

  Stereo s;
  s.sample_rate = song.sample_rate;
  const auto n = static_cast<std::size_t>((song.first_beat + static_cast<double>(bars) * bar) * song.sample_rate);
  s.left.assign(n, 0.0f);
  s.right.assign(n, 0.0f);
  // Each played hit draws its jitter, then its level, even when both ranges are 0, so turning
  // these on does not change the number of draws. The distribution's results may differ between
  // standard libraries.
  std::mt19937 rng(song.seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);

  // The chord loop I–V–vi–IV (major) or i–VI–III–VII (minor), a bar each,
  // as scale degrees with the chord's third.
  struct Chord {
    // Semitones above the tonic; third is counted from this root, 3 for a minor chord and 4 for a
    // major one.
    int root;
    int third;
  };
  const std::vector<Chord> loop = song.minor ? std::vector<Chord>{{0, 3}, {8, 4}, {3, 4}, {10, 4}}
                                             : std::vector<Chord>{{0, 4}, {7, 4}, {9, 3}, {5, 4}};
  const int base_note = 48 + song.tonic;  // around C3
  std::map<std::string, Stereo> cache;

  std::size_t bar_index = 0;
  for (const auto& part : song.parts) {
    for (std::size_t b = 0; b < part.bars; ++b, ++bar_index) {
      const double bar_start = song.first_beat + static_cast<double>(bar_index) * bar;
      // bar_index runs on across parts, so a new part does not restart the loop. With
      // bars_per_chord 2, bar 5 gives 5 / 2 = 2, the third chord; 0 counts as 1.
      const std::size_t chord_index = (bar_index / std::max<std::size_t>(1, song.bars_per_chord)) % loop.size();
      const Chord& chord = loop[chord_index];
      const double root_freq = voices::midi_freq(base_note - 12 + chord.root);
      for (const Hit& h : part.groove.hits) {
        // A muted hit is skipped before any draw, so muting drums or bass in one part also changes
        // the random values of the hits after it.
        if (is_bass(h.voice) ? !part.bass : !part.drums) continue;
        // Jitter could put a hit at the very start before time 0, which mix cannot take.
        const double t = std::max(0.0, bar_start + h.beat * period + song.jitter_secs * unit(rng));
        const double level = part.level * h.level * (1.0 + song.level_spread * unit(rng));
        const double length = h.length * period;
        // Sounds that recur unchanged are rendered once at level 1.
        const auto once = [&](const std::string& key, double secs, auto&& render) -> const Stereo& {
          return rendered(cache, key, s.sample_rate, secs, render);
        };
        // Bass and sub notes depend on pitch and length, so both go into the key; the prefixes
        // "bass " and "sub " keep the two voices apart.
        const std::string note = std::to_string(root_freq) + " " + std::to_string(length);
        switch (h.voice) {
          case Voice::Kick:
            mix(s, t, once("kick", 0.25, [](Stereo& k) { voices::kick(k, 0.0); }), level);
            break;
          case Voice::NoiseKick:
            // The noise voices draw on rng at each hit and so bypass the cache, which would repeat
            // the same noise.
            voices::noise_kick(s, t, rng, level * kNoiseKickScale);
            break;
          case Voice::Snare:
            voices::snare(s, t, rng, level * kSnareScale);
            break;
          case Voice::Clap:
            voices::clap(s, t, rng, level * kClapScale);
            break;
          case Voice::ClosedHat:
            voices::closed_hat(s, t, rng, level * kHatScale);
            break;
          case Voice::OpenHat:
            voices::open_hat(s, t, rng, level * kHatScale);
            break;
          case Voice::Bass:
            mix(s, t, once("bass " + note, length, [&](Stereo& b) { voices::bass(b, 0.0, length, root_freq); }),
                level * kBassScale);
            break;
          case Voice::Sub:
            // Half the root frequency puts the sub an octave below the bass.
            mix(s, t, once("sub " + note, length, [&](Stereo& b) { voices::sub(b, 0.0, length, root_freq / 2.0); }),
                level * kSubScale);
            break;
        }
      }
      if (part.chords) {
        std::vector<int> notes;
        for (int k : {chord.root, chord.root + chord.third, chord.root + 7}) notes.push_back(base_note + 12 + k);
        // Tonic, mode and bar length are fixed for the song, so the chord's place in the loop is
        // key enough. The chord is struck again every bar, without jitter or level spread.
        const Stereo& sound = rendered(cache, "chord " + std::to_string(chord_index), s.sample_rate, bar,
                                       [&](Stereo& c) { voices::chord(c, 0.0, bar, notes); });
        mix(s, bar_start, sound, part.level);
      }
    }
  }
  // Gain comes last, over the whole sum; nothing is clipped, so loud settings can exceed 1.
  for (std::size_t i = 0; i < n; ++i) {
    s.left[i] *= song.gain;
    s.right[i] *= song.gain;
  }
  return s;
}

GrooveSong steady_song(const Groove& groove, double bpm, double seconds, double first_beat, std::uint32_t seed) {
  GrooveSong song;
  song.bpm = bpm;
  song.first_beat = first_beat;
  song.seed = seed;
  const double bar = 240.0 / bpm;
  // Rounds up to whole bars: 30 s at 120 bpm from 0.5 s is 29.5 / 2 = 14.75, so 15 bars, ending at
  // 30.5 s. seconds should not be less than first_beat, as the count is unsigned.
  song.parts.push_back({static_cast<std::size_t>(std::ceil((seconds - first_beat) / bar)), groove});
  return song;
}

std::vector<std::size_t> part_starts(const GrooveSong& song) {
  std::vector<std::size_t> starts;
  std::size_t bar = 0;
  // Comparing i + 1 keeps an empty list from wrapping below zero. Parts of 8, 16 and 8 bars give 8
  // and 24; a single part gives nothing.
  for (std::size_t i = 0; i + 1 < song.parts.size(); ++i) {
    bar += song.parts[i].bars;
    starts.push_back(bar);
  }
  return starts;
}

}  // namespace testsupport
