// The song every analysis benchmark measures: a generated 4-minute stereo
// song at 44.1 kHz (126 BPM, A minor, first beat at 0.21 s, an 8 s intro
// without drums and two breakdowns), as samples and as encoded files; and
// a second song to mix it with.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string_view>

#include "engine/analysis/audio_data.h"
#include "engine/analysis/decoder.h"

namespace bench {

inline constexpr double kMinutes = 4.0;
inline constexpr double kBpm = 126.0;

// The generated samples, made on first use.
const engine::AudioData& song_audio();

// The song encoded as name, in a private folder that lives for the run:
// "song.wav" (32-bit float), "pcm16.wav", "song.mp3" (192 kb/s),
// "song.m4a" (AAC, 192 kb/s) or "song.flac".  Each is encoded on first use;
// the program exits when the ffmpeg program fails.
std::filesystem::path song_file(std::string_view name);

// The benchmark's second song, the one the transition benchmarks play
// after (or before) the first: 4 minutes at 120 BPM, more than 2 % from the
// first song's tempo so that a transition stretches one of them, in G
// major, first beat at 0.37 s, a breakdown from 96 s to 112 s; a 32-bit
// float WAV at 44.1 kHz in the run's private folder, written on first use.
std::filesystem::path second_song_file();

// song_file(name) decoded; the program exits when decoding fails.
engine::AudioData decode_song(std::string_view name);

// The high-water mark of this process's resident size in KiB (VmHWM).  Not
// getrusage's ru_maxrss: a spawned child inherits its parent's figure
// through exec.
long max_rss_kb();

// User and system processor seconds used so far by this process
// (RUSAGE_SELF) or by its waited-for children (RUSAGE_CHILDREN).
double cpu_seconds(int who);

// Adds the counter sec_per_audio_min: seconds per minute of audio of one
// iteration.
void per_audio_minute(benchmark::State& state);

// Times, each iteration, decoding song_file(name) and use(audio) of what
// it gives, and adds the counter sec_per_audio_min (see per_audio_minute).
// A failed decode skips the benchmark with the decoder's text.
template <class Use>
void decode_each(benchmark::State& state, std::string_view name, Use use) {
  const auto path = song_file(name);
  for (auto _ : state) {
    auto audio = engine::decoder::decode_file(path);
    if (!audio) {
      state.SkipWithError(audio.error().text().c_str());
      return;
    }
    use(*audio);
  }
  per_audio_minute(state);
}

}  // namespace bench
