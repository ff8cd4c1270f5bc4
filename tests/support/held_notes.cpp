/*
 * Builds test signals sample by sample and measures pitch in them. Each generator lays steady
 * sines, made by add_sines at a fixed level per sine, together with something struck in tempo:
 * noise clicks, decaying notes or a drum loop. The layers are simply summed, with no limiting, so
 * more frequencies give a louder signal. peaks_hz reads frequencies back from such a signal, and
 * cents turns two of them into an interval.
 */
#include "tests/support/held_notes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "platform/fft.h"
#include "tests/support/grooves.h"

namespace testsupport {
namespace {

constexpr double kPartialLevel = 0.2;
constexpr double kChordLevel = 0.15;
constexpr double kClickSecs = 0.002;
constexpr double kClickDecaySecs = 0.0005;
constexpr double kClickPeak = 0.6;
constexpr double kFirstClickSecs = 0.05;
constexpr double kSearchCents = 60.0;
constexpr double kPadLevel = 0.1;
constexpr double kNoteLevel = 0.3;
constexpr int kNoteHarmonics = 6;
constexpr double kNoteDecaySecs = 0.4 / std::numbers::ln10;  // 20 dB in amplitude over 0.4 s
constexpr double kFirstNoteSecs = 0.25;

void add_sines(std::vector<float>& x, std::span<const double> freqs, std::uint32_t rate, double level) {
  for (const double f : freqs) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      // The phase comes from the sample index in double precision, not from a running sum, so it
      // does not drift over a long signal.
      x[i] += static_cast<float>(level * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / rate));
    }
  }
}

}  // namespace

std::vector<float> partials_under_clicks(std::span<const double> freqs, double bpm, std::uint32_t sample_rate,
                                         double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * sample_rate), 0.0f);
  add_sines(x, freqs, sample_rate, kPartialLevel);
  // The fixed seed, set anew in each call, makes repeated calls give the same clicks.
  std::mt19937 noise(7);
  std::normal_distribution<double> gauss;
  const double step = 60.0 / bpm / 4.0;
  const auto burst = static_cast<std::size_t>(kClickSecs * sample_rate);
  for (double t = kFirstClickSecs; t < seconds; t += step) {
    // Each click is rounded from its own time in seconds, so a step that is no whole number of
    // samples does not pull later clicks off the beat.
    const auto at = static_cast<std::size_t>(std::lround(t * sample_rate));
    for (std::size_t m = 0; m < burst && at + m < x.size(); ++m) {
      const double decay = std::exp(-static_cast<double>(m) / (kClickDecaySecs * sample_rate));
      x[at + m] += static_cast<float>(kClickPeak * gauss(noise) * decay);
    }
  }
  return x;
}

std::vector<float> notes_struck_on_beats(double pad_hz, std::span<const double> note_hz, double bpm,
                                         std::uint32_t sample_rate, double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * sample_rate), 0.0f);
  const double pad[] = {pad_hz};
  add_sines(x, pad, sample_rate, kPadLevel);
  double norm = 0.0;
  // 1 + 1/2 + … + 1/6 = 2.45; dividing by it keeps the six harmonics together within kNoteLevel.
  for (int h = 1; h <= kNoteHarmonics; ++h) norm += 1.0 / h;
  std::size_t beat = 0;
  for (double t = kFirstNoteSecs; t < seconds; t += 60.0 / bpm, ++beat) {
    const double f = note_hz[beat % note_hz.size()];
    const auto at = static_cast<std::size_t>(std::lround(t * sample_rate));
    for (std::size_t i = at; i < x.size(); ++i) {
      // Time counts from the strike, so each harmonic starts at phase zero and the note enters
      // without a jump, over earlier notes still ringing.
      const double u = static_cast<double>(i - at) / sample_rate;
      const double envelope = kNoteLevel / norm * std::exp(-u / kNoteDecaySecs);
      // The envelope only falls, so the rest of the note can be skipped: from 0.3 / 2.45 = 0.122
      // it reaches 1e-4 after about 1.24 s.
      if (envelope < 1e-4) break;
      double v = 0.0;
      for (int h = 1; h <= kNoteHarmonics; ++h) v += std::sin(2.0 * std::numbers::pi * f * h * u) / h;
      x[i] += static_cast<float>(envelope * v);
    }
  }
  return x;
}

Stereo chord_under_drums(std::span<const double> freqs, double bpm, std::uint32_t sample_rate, double seconds) {
  GrooveSong song = steady_song(techno(), bpm, seconds);
  song.sample_rate = sample_rate;
  // Must come before the song is rendered: the pitched parts would otherwise sound beside the
  // chord.
  for (SongPart& part : song.parts) {
    part.bass = false;
    part.chords = false;
  }
  Stereo s = make_groove_song(song);
  // The rendered song may differ in length from seconds; the shorter of the two wins, and both
  // channels and the chord share that length.
  const auto n = std::min(s.frames(), static_cast<std::size_t>(seconds * sample_rate));
  s.left.resize(n);
  s.right.resize(n);
  std::vector<float> chord(n, 0.0f);
  add_sines(chord, freqs, sample_rate, kChordLevel);
  for (std::size_t i = 0; i < n; ++i) {
    s.left[i] += chord[i];
    s.right[i] += chord[i];
  }
  return s;
}

std::vector<double> peaks_hz(std::span<const float> x, std::uint32_t sample_rate, std::span<const double> near_hz) {
  const std::size_t n = std::bit_ceil(x.size());
  platform::RealFft<double> fft(n, platform::FftDirection::Forward);
  std::vector<double> frame(n, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The window spans x alone, not the padded frame, so the signal has faded to zero where the
    // padding starts. x needs at least two samples.
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (x.size() - 1));
    frame[i] = w * x[i];
  }
  std::vector<std::complex<double>> bins(fft.bins());
  fft.forward(frame, bins);
  const double per_bin = static_cast<double>(sample_rate) / static_cast<double>(n);
  std::vector<double> peaks;
  for (const double f : near_hz) {
    // Turns an offset in cents into a bin, rounded down. For 440 Hz at 44100 Hz with n = 131072, a
    // bin is 0.336 Hz wide and ±60 cents gives bins 1263 to 1353.
    const auto bin_of = [&](double cents_off) {
      return static_cast<std::size_t>(f * std::exp2(cents_off / 1200.0) / per_bin);
    };
    std::size_t best = bin_of(-kSearchCents);
    for (std::size_t k = best; k <= bin_of(kSearchCents); ++k) {
      if (std::abs(bins[k]) > std::abs(bins[best])) best = k;
    }
    const double a = std::log(std::abs(bins[best - 1])), b = std::log(std::abs(bins[best])),
                 c = std::log(std::abs(bins[best + 1]));
    // The parabola's top lies off the best bin towards its stronger neighbour: a = 1, b = 2, c =
    // 1.5 gives 0.5 × −0.5 / −1.5 = +0.17 bin.
    peaks.push_back((static_cast<double>(best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * per_bin);
  }
  return peaks;
}

double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

}  // namespace testsupport
