// Generated test material: tones, click tracks and small drum-and-bass songs
// with a known tempo, first-beat offset and key, and helpers that write them
// to WAV and encode them with the ffmpeg program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/audio_data.h"

namespace testsupport {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
  std::uint32_t sample_rate = 44100;

  std::size_t frames() const { return left.size(); }
};

struct SongSpec {
  double bpm = 120.0;
  std::uint32_t sample_rate = 44100;
  double seconds = 30.0;
  double first_beat = 0.0;      // time of the first beat (s)
  double drumless_intro = 0.0;  // seconds at the start with no drums
  int tonic = 0;                // pitch class of the key's tonic, 0 = C
  bool minor = false;
  bool drums = true;
  bool bass = true;
  bool chords = true;
  std::vector<std::pair<double, double>> breakdowns;  // spans (s) with drums and bass muted
  std::uint32_t seed = 1;
  float gain = 0.5f;
};

// A song: kick on every beat, snare on beats 2 and 4, hats on eighths, a bass
// line on the chord roots, and a four-bar chord loop (I–V–vi–IV in major,
// i–VI–III–VII in minor) in the given key.  Deterministic for a seed.
Stereo make_song(const SongSpec& spec);

// A click track: short decaying 1 kHz bursts at every beat.
std::vector<float> click_track(double bpm, std::uint32_t sample_rate, double seconds, double first_beat = 0.0);

std::vector<float> sine(double freq, double seconds, std::uint32_t sample_rate, float amplitude = 0.5f);

// seconds of mono samples at sample_rate whose sample at time t (seconds)
// is f(t): a signal drawn piece by piece.
std::vector<float> sampled(double seconds, std::uint32_t sample_rate, const std::function<double(double)>& f);

// The song as AudioData, as the decoder would deliver a stereo file.
engine::AudioData to_audio(const Stereo& s);
// Mono samples as one-channel AudioData.
engine::AudioData to_audio(const std::vector<float>& mono, std::uint32_t sample_rate);

// Writes a 32-bit float stereo WAV file; aborts the test on failure.
void write_float_wav(const std::filesystem::path& path, const Stereo& s);

// Runs the ffmpeg program on input with the given output options, writing
// output; returns false (with ffmpeg's messages on stderr) when it fails.
bool ffmpeg_encode(const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::vector<std::string>& output_args);

// The first audio stream of a file as the ffprobe program reads it.
struct ProbedStream {
  std::string codec;  // "pcm_s16le", "pcm_f32le", ...
  std::uint32_t sample_rate = 0;
  int channels = 0;
  std::int64_t frames = 0;  // the stream's length in samples per channel
};
// Fails the test (and returns nothing) when ffprobe cannot read the file.
std::optional<ProbedStream> ffprobe_stream(const std::filesystem::path& file);

}  // namespace testsupport
