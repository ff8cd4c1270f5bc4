/*
 * Renders a chord to a stereo file by summing sine oscillators. The root text becomes a frequency,
 * the quality a list of semitones and the timbre name a set of harmonics with envelope times; each
 * pairing of a note with a harmonic then adds one oscillator to a left bank and one to a right
 * bank. The render loop advances both banks once per frame, shapes their sums with the envelope
 * and hands the samples on in chunks. The root is parsed before the file is created, so a bad note
 * leaves the path untouched.
 */
#include "engine/mixing/pad_synth.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>

#include "platform/wav.h"

namespace engine::synth {
namespace {

struct Harmonic {
  float amplitude;
  float phase;  // radians
};

struct Timbre {
  std::vector<Harmonic> harmonics;        // harmonic h = index + 1
  float attack, decay, sustain, release;  // seconds, level, seconds
};

Timbre timbre_of(std::string_view name) {
  if (name == "drone")
    return {{{1.0f, 0}, {0.7f, 0}, {0.5f, 0}, {0.35f, 0}, {0.2f, 0}, {0.1f, 0}}, 0.8f, 0.0f, 1.0f, 1.0f};
  if (name == "pluck") return {{{1.0f, 0}, {0.6f, 0}, {0.3f, 0}, {0.15f, 0}}, 0.005f, 0.3f, 0.3f, 0.2f};
  if (name == "piano" || name == "keys") {
    return {{{1.0f, 0}, {0.5f, 0}, {0.25f, 0}, {0.12f, 0}, {0.06f, 0}}, 0.01f, 0.15f, 0.7f, 0.3f};
  }
  return {{{1.0f, 0.0f}, {0.3f, 0.1f}, {0.15f, 0.2f}, {0.05f, 0.3f}}, 0.4f, 0.2f, 0.85f, 0.5f};
}

constexpr float kLeftDetune = 0.997f;
constexpr float kRightDetune = 1.003f;
constexpr float kHeadroom = 0.85f;
constexpr std::size_t kChunkFrames = 4096;
// Rotating phasors drift in magnitude by rounding; pulling them back to the
// unit circle this often keeps the drift far below the 16-bit step.
constexpr std::size_t kRenormaliseEvery = 4096;

// Gives the level t seconds into a sound of the given duration. The release starts r before the
// end, but not until attack and decay are over: a soft pad of 1 s has duration − r = 0.5 and a + d
// = 0.6, so its release starts at 0.6. The tiny floors under the divisors keep a stage of zero
// length from dividing by zero.
float envelope(const Timbre& tb, float t, float duration) {
  const float a = tb.attack, d = tb.decay, s = tb.sustain, r = tb.release;
  if (t < a) return t / std::max(a, 0.000001f);
  // Falls in a straight line from 1 to the sustain level: halfway through the pluck's decay it
  // gives 1 − 0.7 × 0.5 = 0.65.
  if (t < a + d) return 1.0f - (1.0f - s) * (t - a) / std::max(d, 0.000001f);
  const float release_start = std::max(duration - r, a + d);
  if (t < release_start) return s;
  return s * (1.0f - std::min((t - release_start) / std::max(r, 0.000001f), 1.0f));
}

// One sine oscillator as a unit phasor turned by a fixed step each sample.
// Its phase lives in 64-bit floats: in 32-bit, the phase of a long pad
// drifts audibly within minutes.
struct Oscillator {
  std::complex<double> state;
  std::complex<double> step;
  float amplitude;
};

// The step is the angle of one sample: 441 Hz turns by 2π / 100, a full circle in 100 samples. The
// harmonic's phase only sets the starting point.
Oscillator oscillator(double hz, const Harmonic& h) {
  const double w = 2.0 * std::numbers::pi * hz / kPadSampleRate;
  return {std::polar(1.0, static_cast<double>(h.phase)), std::polar(1.0, w), h.amplitude};
}

// Frame count of a duration: floor(duration × rate), saturating; none for a
// duration that is not positive.
std::uint64_t frames_of(float duration) {
  const double frames = std::floor(static_cast<double>(duration) * kPadSampleRate);
  // Written as a negated test so that a NaN duration also yields no frames.
  if (!(frames > 0.0)) return 0;
  // Converting a double beyond the 64-bit range is undefined, so huge and infinite durations stop
  // here, before the cast.
  if (frames >= 9.0e18) return 9'000'000'000'000'000'000ull;
  return static_cast<std::uint64_t>(frames);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::expected<double, std::string> root_frequency(std::string_view note) {
  const std::string_view trimmed = trim(note);
  if (trimmed.empty()) return std::unexpected(std::string("empty note"));
  // Semitones from A of each letter, before the octave term.
  constexpr std::array<int, 7> kLetterOffset = {-60, -58, -69, -67, -65, -64, -62};  // A … G
  char letter = trimmed[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'G') return std::unexpected("unknown note: " + std::string(1, letter));
  std::string_view rest = trimmed.substr(1);
  int accidental = 0;
  if (!rest.empty() && (rest[0] == '#' || rest[0] == 'b')) {
    accidental = rest[0] == '#' ? 1 : -1;
    rest.remove_prefix(1);
  }
  // The octave: an optional sign, then decimal digits only, in 32 bits.
  int octave = 4;
  std::string_view number = rest;
  // std::from_chars accepts a minus but no plus, so one plus is taken off by hand; "+-3" is then
  // refused here, since it would otherwise read as −3.
  const bool plus = !number.empty() && number[0] == '+';
  if (plus) number.remove_prefix(1);
  if (!number.empty() && !(plus && number[0] == '-')) {
    int parsed = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    // The digits must reach the end of the text: "C4x", or a number too large for an int, leaves
    // the octave at 4.
    if (ec == std::errc() && end == number.data() + number.size()) octave = parsed;
  }
  // The offset counts semitones from A4. A4 gives −60 + 48 + 12 = 0, hence 440 Hz; C4 gives −69 +
  // 48 + 12 = −9, about 261.6 Hz.
  const int offset = kLetterOffset[letter - 'A'] + accidental + 12 * octave + 12;
  return 440.0 * std::pow(2.0, offset / 12.0);
}

std::vector<int> chord_intervals(std::string_view quality) {
  std::string q(quality);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(q.begin(), q.end(), q.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (q == "5" || q == "power") return {0, 7};
  if (q == "7" || q == "dom7") return {0, 4, 7, 10};
  if (q == "m" || q == "min" || q == "minor") return {0, 3, 7};
  if (q == "m7" || q == "min7") return {0, 3, 7, 10};
  if (q == "maj7" || q == "major7") return {0, 4, 7, 11};
  if (q == "dim" || q == "diminished") return {0, 3, 6};
  if (q == "sus2") return {0, 2, 7};
  if (q == "sus4") return {0, 5, 7};
  return {0, 4, 7};
}

std::expected<void, std::string> generate_pad_wav(std::string_view root, std::string_view quality,
                                                  std::string_view timbre, const std::filesystem::path& path,
                                                  float duration_secs) {
  const auto root_hz = root_frequency(root);
  if (!root_hz) return std::unexpected(root_hz.error());
  const Timbre tb = timbre_of(timbre);
  const std::vector<int> intervals = chord_intervals(quality);

  std::vector<Oscillator> left, right;
  for (int interval : intervals) {
    const float note_hz = static_cast<float>(*root_hz) * std::pow(2.0f, static_cast<float>(interval) / 12.0f);
    for (std::size_t h = 0; h < tb.harmonics.size(); ++h) {
      const float harmonic_hz = note_hz * static_cast<float>(h + 1);
      // The detune multiplies the frequency of each harmonic, so the harmonics of one side stay
      // whole multiples of the same shifted note.
      left.push_back(oscillator(harmonic_hz * kLeftDetune, tb.harmonics[h]));
      right.push_back(oscillator(harmonic_hz * kRightDetune, tb.harmonics[h]));
    }
  }
  // Both banks have the same size, and no amplitude exceeds 1, so dividing by the count keeps each
  // sum within ±1. A triad of the soft pad has 3 × 4 = 12 oscillators.
  const float scale = 1.0f / static_cast<float>(left.size());

  auto wav = platform::WavWriter::create(path, 2, kPadSampleRate, platform::WavFormat::Pcm16);
  if (!wav) return std::unexpected("WavWriter create: " + wav.error());

  // Clamping comes before the cast because a float outside the 16-bit range has no defined
  // conversion.
  const auto to_pcm = [](float x) { return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f); };
  // Reading a bank also moves it on by one sample, so it must be called exactly once per bank and
  // frame. The value is taken before the turn, which makes frame 0 sound at the starting phases.
  const auto sum = [](std::vector<Oscillator>& bank) {
    float total = 0.0f;
    for (Oscillator& o : bank) {
      total += o.amplitude * static_cast<float>(o.state.imag());
      o.state *= o.step;
    }
    return total;
  };

  const std::uint64_t frames = frames_of(duration_secs);
  std::vector<std::int16_t> chunk;
  chunk.reserve(2 * kChunkFrames);
  for (std::uint64_t s = 0; s < frames; ++s) {
    const float t = static_cast<float>(static_cast<double>(s) / kPadSampleRate);
    const float e = envelope(tb, t, duration_secs);
    chunk.push_back(to_pcm(e * (sum(left) * scale) * kHeadroom));
    chunk.push_back(to_pcm(e * (sum(right) * scale) * kHeadroom));
    if ((s + 1) % kRenormaliseEvery == 0) {
      for (auto* bank : {&left, &right}) {
        for (Oscillator& o : *bank) o.state /= std::abs(o.state);
      }
    }
    // The second condition writes the last, partly filled chunk. Clearing keeps the capacity, so
    // the buffer is reused.
    if (chunk.size() == chunk.capacity() || s + 1 == frames) {
      if (auto w = wav->write(std::span<const std::int16_t>(chunk)); !w) return std::unexpected("write: " + w.error());
      chunk.clear();
    }
  }
  // Reached with no frames as well, so a duration of zero still finishes a file.
  if (auto f = wav->finish(); !f) return std::unexpected("finalize: " + f.error());
  return {};
}

}  // namespace engine::synth
