/*
 * Builds chord progressions as mono samples: cadence and chord_loop give chords as semitones from
 * the tonic, and chord_sequence lays them end to end, turning each semitone into a MIDI note, then
 * a frequency, then summed sines.
 */
#include "tests/support/chords.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testsupport {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kMiddleC = 60;  // MIDI note number of C4
constexpr double kFadeSecs = 0.02;

double midi_freq(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

void add_note(std::vector<float>& out, std::size_t start, std::size_t length, double freq, double level,
              std::uint32_t rate) {
  for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The least of full level, rise and fall wins, so a note too short for both fades stays below
    // full level: one of 0.02 s peaks at about half. Starting and ending near zero avoids clicks
    // where chords meet.
    const double env = std::min({1.0, t / kFadeSecs, (static_cast<double>(length - i) / rate) / kFadeSecs});
    const double v =
        std::sin(kTwoPi * freq * t) + 0.5 * std::sin(kTwoPi * 2 * freq * t) + 0.25 * std::sin(kTwoPi * 3 * freq * t);
    out[start + i] += static_cast<float>(level * env * v);
  }
}

}  // namespace

std::vector<float> chord_sequence(const std::vector<ChordNotes>& chords, int tonic, std::uint32_t sample_rate,
                                  double chord_secs, int repeats) {
  const auto chord_len = static_cast<std::size_t>(chord_secs * sample_rate);
  std::vector<float> out(chord_len * chords.size() * static_cast<std::size_t>(repeats), 0.0f);
  std::size_t start = 0;
  for (int r = 0; r < repeats; ++r) {
    for (const ChordNotes& chord : chords) {
      const int base = kMiddleC + tonic;
      for (int n : chord) add_note(out, start, chord_len, midi_freq(base + n), 0.08, sample_rate);
      // An empty chord is a rest: it has no first note to take a bass from, yet start still moves
      // on. A triad with its bass stays within (3 × 0.08 + 0.12) × 1.75 = 0.63.
      if (!chord.empty()) add_note(out, start, chord_len, midi_freq(base + chord.front() - 24), 0.12, sample_rate);
      start += chord_len;
    }
  }
  return out;
}

std::vector<ChordNotes> cadence(bool minor) {
  if (minor) return {{0, 3, 7}, {5, 8, 12}, {7, 11, 14}, {0, 3, 7}};
  return {{0, 4, 7}, {5, 9, 12}, {7, 11, 14}, {0, 4, 7}};
}

std::vector<ChordNotes> chord_loop(bool minor) {
  if (minor) return {{0, 3, 7}, {5, 8, 12}, {7, 10, 14}, {0, 3, 7}};
  return {{0, 4, 7}, {9, 12, 16}, {5, 9, 12}, {7, 11, 14}};
}

}  // namespace testsupport
