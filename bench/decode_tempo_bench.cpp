// Decoding and tempo detection of a generated 4-minute stereo song at
// 44.1 kHz, stored as float WAV and as 192 kb/s MP3: each step alone and
// both in turn.  The counter sec_per_audio_min is the time taken per minute
// of audio, on one thread.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "engine/bpm.h"
#include "engine/decoder.h"
#include "platform/dirs.h"
#include "tests/support/songs.h"

namespace {

constexpr double kMinutes = 4.0;

// The song's folder, with "song.wav" and "song.mp3"; made once per run.
const std::filesystem::path& song_dir() {
  static const platform::ScopedTempDir dir("corvane-tempo-bench-");
  static const bool made = [] {
    testsupport::SongSpec spec;
    spec.bpm = 126.4;
    spec.seconds = kMinutes * 60.0;
    spec.first_beat = 0.31;
    spec.drumless_intro = 8.0;
    spec.breakdowns = {{90.0, 105.0}};
    const auto wav = dir.path() / "song.wav";
    testsupport::write_float_wav(wav, testsupport::make_song(spec));
    if (!std::filesystem::exists(wav) ||
        !testsupport::ffmpeg_encode(wav, dir.path() / "song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"})) {
      std::cerr << "could not write the benchmark song\n";
      std::exit(1);
    }
    return true;
  }();
  (void)made;
  return dir.path();
}

// The decoded WAV song, for the steps that start from samples.
const engine::AudioData& decoded() {
  static const engine::AudioData audio = [] {
    auto a = engine::decoder::decode_file(song_dir() / "song.wav");
    if (!a) {
      std::cerr << a.error().text() << "\n";
      std::exit(1);
    }
    return std::move(*a);
  }();
  return audio;
}

void per_minute(benchmark::State& state) {
  state.counters["sec_per_audio_min"] =
      benchmark::Counter(kMinutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void decode(benchmark::State& state, const char* name, bool with_tempo) {
  const auto path = song_dir() / name;
  for (auto _ : state) {
    auto audio = engine::decoder::decode_file(path);
    if (!audio) {
      state.SkipWithError(audio.error().text().c_str());
      return;
    }
    if (with_tempo) {
      benchmark::DoNotOptimize(engine::bpm::detect_bpm(audio->mono, audio->sample_rate));
    } else {
      benchmark::DoNotOptimize(audio->mono.data());
    }
  }
  per_minute(state);
}

void BM_DecodeWav(benchmark::State& state) { decode(state, "song.wav", false); }
void BM_DecodeMp3(benchmark::State& state) { decode(state, "song.mp3", false); }
void BM_DecodeWavAndTempo(benchmark::State& state) { decode(state, "song.wav", true); }
void BM_DecodeMp3AndTempo(benchmark::State& state) { decode(state, "song.mp3", true); }

void BM_Tempo(benchmark::State& state) {
  const engine::AudioData& audio = decoded();
  engine::bpm::TempoEstimate e;
  for (auto _ : state) {
    e = engine::bpm::detect_bpm(audio.mono, audio.sample_rate);
    benchmark::DoNotOptimize(e);
  }
  per_minute(state);
  state.counters["bpm"] = e.bpm;
}

// The two halves of the tempo step: the onset envelope and the search,
// refinement and octave check on it.
void BM_OnsetEnvelope(benchmark::State& state) {
  const engine::AudioData& audio = decoded();
  for (auto _ : state) benchmark::DoNotOptimize(engine::bpm::onset_envelope(audio.mono).data());
  per_minute(state);
}

void BM_TempoFromEnvelope(benchmark::State& state) {
  const engine::AudioData& audio = decoded();
  const std::vector<float> envelope = engine::bpm::onset_envelope(audio.mono);
  for (auto _ : state) benchmark::DoNotOptimize(engine::bpm::tempo_from_envelope(envelope, audio.sample_rate));
  per_minute(state);
}

BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tempo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnsetEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TempoFromEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWavAndTempo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3AndTempo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
