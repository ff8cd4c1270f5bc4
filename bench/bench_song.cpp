/*
 * Makes the benchmark inputs on demand and reads the process's own resource figures. song_audio
 * generates the samples once, song_file writes them as a float WAV and encodes the other formats
 * from it, and decode_song turns such a file back into samples. The files share one temporary
 * folder, where an existing file means the work is already done. A failure to prepare an input
 * ends the program through fail.
 */
#include "bench/bench_song.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/analysis/decoder.h"
#include "platform/dirs.h"
#include "tests/support/songs.h"

namespace bench {
namespace {

const platform::ScopedTempDir& folder() {
  static const platform::ScopedTempDir dir("corvane-bench-");
  return dir;
}

const std::map<std::string_view, std::vector<std::string>>& encodings() {
  static const std::map<std::string_view, std::vector<std::string>> table = {
      {"pcm16.wav", {"-c:a", "pcm_s16le"}},
      {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
      {"song.m4a", {"-c:a", "aac", "-b:a", "192k"}},
      {"song.flac", {"-c:a", "flac"}},
  };
  return table;
}

[[noreturn]] void fail(const std::string& why) {
  std::cerr << why << "\n";
  std::exit(1);
}

}  // namespace

const engine::AudioData& song_audio() {
  static const engine::AudioData audio = [] {
    testsupport::SongSpec spec;
    spec.bpm = kBpm;
    spec.seconds = kMinutes * 60.0;
    spec.first_beat = 0.21;
    // Semitones above C: 9 is A, and the 7 of the second song is G.
    spec.tonic = 9;
    spec.minor = true;
    spec.drumless_intro = 8.0;
    spec.breakdowns = {{90.0, 105.0}, {180.0, 190.0}};
    return testsupport::to_audio(testsupport::make_song(spec));
  }();
  return audio;
}

std::filesystem::path song_file(std::string_view name) {
  const auto source = folder().path() / "song.wav";
  if (!std::filesystem::exists(source)) {
    const auto& a = song_audio();
    testsupport::write_float_wav(source, testsupport::Stereo{a.left, a.right, a.sample_rate});
    if (!std::filesystem::exists(source)) fail("could not write the benchmark song");
  }
  // The source has no entry in encodings(), so it is returned before the lookup, which ends the
  // program for an unknown name.
  if (name == "song.wav") return source;
  const auto options = encodings().find(name);
  if (options == encodings().end()) fail("no such benchmark file: " + std::string(name));
  const auto path = folder().path() / name;
  if (!std::filesystem::exists(path) && !testsupport::ffmpeg_encode(source, path, options->second)) {
    fail("could not encode the benchmark song as " + std::string(name));
  }
  return path;
}

std::filesystem::path second_song_file() {
  const auto path = folder().path() / "second.wav";
  if (!std::filesystem::exists(path)) {
    testsupport::SongSpec spec;
    spec.bpm = 120.0;
    spec.seconds = kMinutes * 60.0;
    spec.first_beat = 0.37;
    spec.tonic = 7;
    spec.seed = 11;
    spec.breakdowns = {{96.0, 112.0}};
    testsupport::write_float_wav(path, testsupport::make_song(spec));
    if (!std::filesystem::exists(path)) fail("could not write the second benchmark song");
  }
  return path;
}

engine::AudioData decode_song(std::string_view name) {
  auto audio = engine::decoder::decode_file(song_file(name));
  if (!audio) fail(audio.error().text());
  return std::move(*audio);
}

void per_audio_minute(benchmark::State& state) {
  // An inverted rate, time / (minutes x iterations): ten iterations in 20 s give 20 / (4 x 10) =
  // 0.5 s per minute of audio.
  state.counters["sec_per_audio_min"] =
      benchmark::Counter(kMinutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

long max_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 matches only at the start of the line. The prefix is 6 characters
    // long; strtol skips the blanks after it and stops at the unit. Without such a line the result
    // is 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace bench
