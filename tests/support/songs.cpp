/*
 * Builds test audio in memory and takes it through files and the ffmpeg tools. make_song lays
 * voices from voices.cpp on a beat grid and scales the mix once at the end, while click_track,
 * sine and sampled compute mono samples directly. The to_audio overloads wrap either form for the
 * engine. For file tests, write_float_wav comes first, then ffmpeg_encode on its output, then
 * ffprobe_stream to read back what was encoded. The only random state is a generator local to
 * make_song, seeded from the spec.
 */
#include "tests/support/songs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>
#include <random>

#include "platform/json.h"
#include "platform/process.h"
#include "platform/wav.h"
#include "tests/support/voices.h"

namespace testsupport {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Spans are half-open, so with a span of 8 to 16 s a beat at 8.0 is muted and one at 16.0 plays.
// make_song asks once per beat with the beat's own time, so the off-beat eighth follows its beat.
bool muted(const SongSpec& spec, double t) {
  for (const auto& [a, b] : spec.breakdowns) {
    if (t >= a && t < b) return true;
  }
  return false;
}

}  // namespace

Stereo make_song(const SongSpec& spec) {
  Stereo s;
  s.sample_rate = spec.sample_rate;
  const std::size_t n = static_cast<std::size_t>(spec.seconds * spec.sample_rate);
  s.left.assign(n, 0.0f);
  s.right.assign(n, 0.0f);
  std::mt19937 rng(spec.seed);

  // Chord loop in scale degrees (semitones above the tonic) with chord
  // qualities; each chord lasts one bar.
  struct Chord {
    int root;
    bool minor;
  };
  // Roots are offsets from the tonic and may pass the octave. With tonic 9 (A) in minor they give
  // A minor, F, C and G: 9 + 8 = 17, which is pitch class 5, or F.
  const std::vector<Chord> loop = spec.minor ? std::vector<Chord>{{0, true}, {8, false}, {3, false}, {10, false}}
                                             : std::vector<Chord>{{0, false}, {7, false}, {9, true}, {5, false}};
  const double period = 60.0 / spec.bpm;
  const double bar = 4 * period;
  const int base_note = 48 + spec.tonic;  // around C3

  // Beats from the first beat to the end; material before the first beat
  // is silent so the offset is unambiguous.
  for (int beat = 0;; ++beat) {
    // Multiplying by the beat number, instead of adding period each time, keeps rounding errors
    // from building up over a long song. The loop ends only by time, so bpm must be positive.
    const double t = spec.first_beat + beat * period;
    if (t >= spec.seconds) break;
    const int in_bar = beat % 4;
    // The integer division gives the bar number: beat 17 is in bar 4, which wraps to the loop's
    // first chord.
    const Chord& chord = loop[static_cast<std::size_t>(beat / 4) % loop.size()];
    // The intro is measured from the start of the audio, not from the first beat. With first_beat
    // 0.5, 120 BPM and an intro of 2 s, beats fall at 0.5, 1.0, 1.5 and 2.0, and the fourth is the
    // first with drums.
    const bool drums_on = spec.drums && t >= spec.drumless_intro && !muted(spec, t);

    if (drums_on) {
      voices::kick(s, t);
      // Snare and hats draw from the same generator, so changing the order or number of these
      // calls changes the noise of the hits that follow.
      if (in_bar == 1 || in_bar == 3) voices::snare(s, t, rng);
      for (int e = 0; e < 2; ++e) voices::closed_hat(s, t + e * period / 2, rng);
    }
    if (spec.bass && !muted(spec, t)) {
      const double f = voices::midi_freq(base_note - 12 + chord.root);
      // Two eighth notes per beat, each held for 90% of its slot so that repeated notes stay
      // separate: at 120 BPM, 0.225 s of sound and 0.025 s of gap.
      for (int e = 0; e < 2; ++e) voices::bass(s, t + e * period / 2, period / 2 * 0.9, f);
    }
    // Chords ignore breakdowns, so a breakdown still carries the harmony. One call on the bar's
    // first beat covers all four beats.
    if (spec.chords && in_bar == 0) {
      const int third = chord.minor ? 3 : 4;
      std::vector<int> notes;
      // A triad one octave above base_note: for tonic 0 in major the first chord is MIDI 60, 64
      // and 67.
      for (int k : {chord.root, chord.root + third, chord.root + 7}) notes.push_back(base_note + 12 + k);
      voices::chord(s, t, bar, notes);
    }
  }
  // The voices add into the buffers at full level, so the gain can only be applied once everything
  // is mixed.
  for (std::size_t i = 0; i < n; ++i) {
    s.left[i] *= spec.gain;
    s.right[i] *= spec.gain;
  }
  return s;
}

std::vector<float> click_track(double bpm, std::uint32_t sample_rate, double seconds, double first_beat) {
  std::vector<float> out(static_cast<std::size_t>(seconds * sample_rate), 0.0f);
  // Clicks are written over the buffer, not mixed in. At 44100 Hz a burst is 441 samples and 120
  // BPM puts a start every 22050 samples. first_beat must not be negative, because start is
  // unsigned.
  const double period = 60.0 / bpm;
  const std::size_t len = sample_rate / 100;  // 10 ms bursts
  for (double t = first_beat; t < seconds; t += period) {
    const std::size_t start = static_cast<std::size_t>(std::llround(t * sample_rate));
    for (std::size_t i = 0; i < len && start + i < out.size(); ++i) {
      const double x = static_cast<double>(i) / sample_rate;
      // After 10 ms the decay is down to e^-4, about 2%, and the 1 kHz sine has made ten whole
      // cycles, so the burst ends near zero without a second click.
      out[start + i] = static_cast<float>(0.8 * std::exp(-x * 400.0) * std::sin(kTwoPi * 1000.0 * x));
    }
  }
  return out;
}

std::vector<float> sine(double freq, double seconds, std::uint32_t sample_rate, float amplitude) {
  std::vector<float> out(static_cast<std::size_t>(seconds * sample_rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The phase comes from the sample index, not a running sum, so the pitch does not drift in
    // long signals.
    out[i] = amplitude * static_cast<float>(std::sin(kTwoPi * freq * static_cast<double>(i) / sample_rate));
  }
  return out;
}

std::vector<float> sampled(double seconds, std::uint32_t sample_rate, const std::function<double(double)>& f) {
  std::vector<float> out(static_cast<std::size_t>(seconds * sample_rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(f(static_cast<double>(i) / sample_rate));
  }
  return out;
}

engine::AudioData to_audio(const Stereo& s) {
  engine::AudioData a;
  a.left = s.left;
  a.right = s.right;
  a.mono.resize(s.left.size());
  // Averaging keeps the mono mix within the range of the two channels. It reads right at left's
  // indices, so both must have the same length.
  for (std::size_t i = 0; i < s.left.size(); ++i) a.mono[i] = (s.left[i] + s.right[i]) / 2.0f;
  a.sample_rate = s.sample_rate;
  a.channels = 2;
  return a;
}

engine::AudioData to_audio(const std::vector<float>& mono, std::uint32_t sample_rate) {
  engine::AudioData a;
  a.mono = mono;
  a.left = mono;
  a.right = mono;
  a.sample_rate = sample_rate;
  a.channels = 1;
  return a;
}

void write_float_wav(const std::filesystem::path& path, const Stereo& s) {
  std::vector<float> interleaved;
  interleaved.reserve(s.frames() * 2);
  for (std::size_t i = 0; i < s.frames(); ++i) {
    interleaved.push_back(s.left[i]);
    interleaved.push_back(s.right[i]);
  }
  auto r = platform::write_wav(path, 2, s.sample_rate, std::span<const float>(interleaved));
  // ASSERT_TRUE leaves by a plain return, which is why this function returns void and reports
  // through the test framework.
  ASSERT_TRUE(r.has_value()) << r.error();
}

bool ffmpeg_encode(const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::vector<std::string>& output_args) {
  // -nostdin keeps ffmpeg off the test's own input, and -y replaces an existing output instead of
  // asking. output_args go after the input because ffmpeg applies options to the file that follows
  // them.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                   "error",  "-y",       "-i",           input.string()};
  argv.insert(argv.end(), output_args.begin(), output_args.end());
  argv.push_back(output.string());
  auto r = platform::run_process(argv);
  // An empty result means the run itself gave an error; a result without success means that ffmpeg
  // ran and reported failure, with its reason in stderr_text.
  if (!r) {
    std::cerr << "ffmpeg: " << r.error() << "\n";
    return false;
  }
  if (!r->success()) std::cerr << "ffmpeg failed: " << r->stderr_text << "\n";
  return r->success();
}

std::optional<ProbedStream> ffprobe_stream(const std::filesystem::path& file) {
  const auto r =
      platform::run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=codec_name,sample_rate,channels,duration_ts", "-of", "json", file.string()});
  if (!r || !r->success()) {
    ADD_FAILURE() << "ffprobe cannot read " << file << ": " << (r ? r->stderr_text : r.error());
    return std::nullopt;
  }
  const auto parsed = platform::json::parse(r->stdout_text);
  // ffprobe can succeed on a file without audio and list no streams, so the array is checked
  // before its first element is used.
  if (!parsed || !(*parsed)["streams"].is_array() || (*parsed)["streams"].empty()) {
    ADD_FAILURE() << "no audio stream in " << file << ": " << r->stdout_text;
    return std::nullopt;
  }
  const auto& stream = (*parsed)["streams"][0];
  // ffprobe prints sample_rate as a JSON string but channels and duration_ts as numbers, hence the
  // stoul. duration_ts counts time-base units, which are samples when the time base is one over
  // the sample rate.
  return ProbedStream{stream.value("codec_name", ""),
                      static_cast<std::uint32_t>(std::stoul(stream.value("sample_rate", "0"))),
                      stream.value("channels", 0), stream.value("duration_ts", std::int64_t{0})};
}

}  // namespace testsupport
