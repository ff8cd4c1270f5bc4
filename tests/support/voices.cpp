/*
 * Synthesises drum, bass and chord sounds and mixes them into a Stereo. Each voice describes its
 * sound as a function of seconds since its start and hands it to add_event, which evaluates it
 * sample by sample and adds it to both channels. Noise voices draw their whole burst from the
 * caller's generator first, so a hit cut off by the end of the buffer uses up as many random
 * numbers as a full one.
 */
#include "tests/support/voices.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace testsupport::voices {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Adds a sample-accurate sound of `length` seconds at time t (s) into both
// channels, voice(x) being its value x seconds after its start.
template <typename F>
void add_event(Stereo& s, double t, double length, F&& voice, float pan_left = 1.0f, float pan_right = 1.0f) {
  const double rate = s.sample_rate;
  // Has to come before the conversion to an unsigned index; a sound that would start before time
  // zero is dropped whole.
  if (t < 0) return;
  const std::size_t start = static_cast<std::size_t>(std::llround(t * rate));
  const std::size_t n = static_cast<std::size_t>(length * rate);
  // A sound running past the end of the buffer is cut there. voice is called once per sample in
  // rising order, which noise_kick and sub need because they advance a phase on each call.
  for (std::size_t i = 0; i < n && start + i < s.left.size(); ++i) {
    const float v = static_cast<float>(voice(static_cast<double>(i) / rate));
    s.left[start + i] += v * pan_left;
    s.right[start + i] += v * pan_right;
  }
}

std::vector<double> white_noise(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> out(n);
  for (auto& v : out) v = noise(rng);
  return out;
}

// First differences of white noise: a crude high-pass, as cymbals sound.
std::vector<double> bright_noise(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> out(n);
  double prev = 0;
  for (auto& v : out) {
    const double w = noise(rng);
    // Each difference lies between -2 and 2, twice the range of the noise itself, which gives the
    // hats their peak of 0.12 × 2 = 0.24.
    v = w - prev;
    prev = w;
  }
  return out;
}

// The value of a noise burst x seconds in.
double at(const std::vector<double>& burst, double x, double rate) {
  // x * rate undoes the division made in add_event and may land slightly off a whole number; the
  // clamp keeps the index inside the burst, which must not be empty.
  return burst[std::min(burst.size() - 1, static_cast<std::size_t>(x * rate))];
}

void hat(Stereo& s, double t, std::mt19937& rng, double level, double length, double decay) {
  const double rate = s.sample_rate;
  const std::vector<double> burst = bright_noise(static_cast<std::size_t>(length * rate), rng);
  add_event(
      s, t, length, [&](double x) { return level * 0.12 * std::exp(-x * decay) * at(burst, x, rate); }, 0.8f, 1.0f);
}

}  // namespace

// Note 69 is 440 Hz and 12 notes double the frequency, so note 36 gives about 65.4 Hz.
double midi_freq(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

void kick(Stereo& s, double t, double level) {
  add_event(s, t, 0.25, [&](double x) {
    // f is 140 at the start and about 54.5 after 0.1 s (50 + 90 × e^-3).
    const double f = 50.0 + 90.0 * std::exp(-x * 30.0);
    return level * (0.9 * std::exp(-x * 12.0) * std::sin(kTwoPi * f * x));
  });
}

void snare(Stereo& s, double t, std::mt19937& rng, double level) {
  const double rate = s.sample_rate;
  const std::vector<double> burst = white_noise(static_cast<std::size_t>(0.18 * rate), rng);
  add_event(s, t, 0.18, [&](double x) {
    return level * (0.35 * std::exp(-x * 20.0) * (at(burst, x, rate) + 0.5 * std::sin(kTwoPi * 190.0 * x)));
  });
}

void noise_kick(Stereo& s, double t, std::mt19937& rng, double level) {
  const double rate = s.sample_rate;
  const std::vector<double> burst = white_noise(static_cast<std::size_t>(0.04 * rate), rng);
  double phase = 0.0;
  add_event(s, t, 0.04, [&](double x) {
    // phase counts cycles, not radians, so its fractional part picks the half of the square wave.
    // Summing frequency / rate keeps the wave continuous while the pitch falls.
    phase += (220.0 + 660.0 * std::exp(-x / 0.008)) / rate;
    const double square = std::fmod(phase, 1.0) < 0.5 ? 1.0 : -1.0;
    return level * std::exp(-x / 0.01) * (0.55 * at(burst, x, rate) + 0.25 * square);
  });
}

// Length times decay is 3 for both hats (0.05 × 60 and 0.3 × 10), so each has faded to about 5%
// when it stops.
void closed_hat(Stereo& s, double t, std::mt19937& rng, double level) { hat(s, t, rng, level, 0.05, 60.0); }

void open_hat(Stereo& s, double t, std::mt19937& rng, double level) { hat(s, t, rng, level, 0.3, 10.0); }

void clap(Stereo& s, double t, std::mt19937& rng, double level) {
  const double rate = s.sample_rate;
  std::vector<double> burst = white_noise(static_cast<std::size_t>(0.18 * rate), rng);
  // A two-pole resonator around 1.5 kHz turns the noise into a clap's band.
  const double r = 0.97;
  // Feedback terms for a pole pair of radius r at 1.5 kHz. r must stay below 1 or the filter grows
  // without limit; closer to 1 makes the band narrower.
  const double c = 2.0 * r * std::cos(kTwoPi * 1500.0 / rate);
  double y1 = 0.0, y2 = 0.0;
  for (auto& v : burst) {
    const double y = (1.0 - r) * v + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    // The burst is filtered in place, since each input is read before it is replaced. The factor
    // 12 raises the level that the narrow band loses.
    v = 12.0 * y;
  }
  add_event(s, t, 0.18, [&](double x) {
    // fmod restarts the decay at 0, 10 and 20 ms, giving three pulses. The tail begins with the
    // third, so at 20 ms both terms are 1 and add up.
    const double pulse = x < 0.03 ? std::exp(-std::fmod(x, 0.01) * 300.0) : 0.0;
    return level * 0.3 * (pulse + std::exp(-(x - 0.02) * 25.0) * (x >= 0.02 ? 1.0 : 0.0)) * at(burst, x, rate);
  });
}

void bass(Stereo& s, double t, double length, double freq, double level) {
  add_event(s, t, length, [&](double x) {
    // The attack reaches full level after 5 ms (0.005 × 200 = 1), which avoids a click at the
    // start.
    const double env = std::min(1.0, x * 200.0) * std::exp(-x * 3.0);
    return level * (0.35 * env * (std::sin(kTwoPi * freq * x) + 0.3 * std::sin(kTwoPi * 2 * freq * x)));
  });
}

void sub(Stereo& s, double t, double length, double freq, double level) {
  double phase = 0.0;
  const double dt = 1.0 / s.sample_rate;
  add_event(s, t, length, [&](double x) {
    // Twice freq at the start and about 1.05 times freq after 20 ms. Because the pitch moves, the
    // phase is summed in steps; it is advanced after use so that the first sample is sin(0).
    const double f = freq * (1.0 + std::exp(-x * 150.0));
    const double env = std::min(1.0, x * 400.0) * std::min(1.0, (length - x) * 40.0);
    const double v = level * 0.7 * env * std::sin(phase);
    phase += kTwoPi * f * dt;
    return v;
  });
}

void chord(Stereo& s, double t, double length, const std::vector<int>& midi_notes, double level) {
  add_event(
      s, t, length,
      [&](double x) {
        double v = 0;
        for (int k : midi_notes) {
          const double f = midi_freq(k);
          v += std::sin(kTwoPi * f * x) + 0.25 * std::sin(kTwoPi * 2 * f * x);
        }
        // The fades multiply, so a chord shorter than 0.1 s does not reach full level. The notes
        // are summed without scaling by their number: three notes stay within 0.08 × 1.25 × 3 =
        // 0.3.
        const double env = std::min(1.0, x * 20.0) * std::min(1.0, (length - x) * 20.0);
        return level * (0.08 * env * v);
      },
      1.0f, 0.9f);
}

}  // namespace testsupport::voices
