// The whole song analysis of a generated 4-minute stereo song at 44.1 kHz,
// from a 192 kb/s MP3 and from a 16-bit WAV (the benchmark song), decoding included, and each
// stage of it alone on the decoded MP3.  The counter sec_per_audio_min is the
// time taken per minute of audio.
//
// BM_PeakMemory* analyse the file in a fresh child process (analysis_child.h)
// and report the child's peak resident size beyond what it held before the
// analysis, per frame of audio: bytes_per_frame in all, and beyond_audio
// after the 12 bytes a frame of the decoded audio itself.
#include <benchmark/benchmark.h>

#include "bench/analysis_child.h"
#include "bench/bench_song.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/candidates.h"
#include "engine/analysis/decoder.h"
#include "engine/analysis/fingerprint.h"
#include "engine/analysis/key.h"
#include "engine/analysis/normalize.h"
#include "engine/engine.h"

namespace {

constexpr double kAudioBytesPerFrame = 12.0;  // mono, left and right in f32

// The decoded MP3, for the stages that start from samples.
const engine::AudioData& decoded() {
  static const engine::AudioData audio = bench::decode_song("song.mp3");
  return audio;
}

void analyze(benchmark::State& state, const char* name) {
  const auto path = bench::song_file(name);
  for (auto _ : state) {
    auto result = engine::analyze_song(path);
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(result->fingerprint.hashes.data());
  }
  bench::per_audio_minute(state);
}

void BM_AnalyzeMp3(benchmark::State& state) { analyze(state, "song.mp3"); }
void BM_AnalyzeWav(benchmark::State& state) { analyze(state, "pcm16.wav"); }

// The stages, in the pipeline's order, on the decoded MP3.
void BM_StageDecodeMp3(benchmark::State& state) {
  const auto path = bench::song_file("song.mp3");
  for (auto _ : state) benchmark::DoNotOptimize(engine::decoder::decode_file(path));
  bench::per_audio_minute(state);
}
void BM_StageOnsetBands(benchmark::State& state) {
  const auto& a = decoded();
  for (auto _ : state) benchmark::DoNotOptimize(engine::bpm::onset_bands(a.mono, a.sample_rate));
  bench::per_audio_minute(state);
}
void BM_StageTempoFromBands(benchmark::State& state) {
  const auto& a = decoded();
  const auto bands = engine::bpm::onset_bands(a.mono, a.sample_rate);
  for (auto _ : state) benchmark::DoNotOptimize(engine::bpm::tempo_from_bands(bands, a.sample_rate));
  bench::per_audio_minute(state);
}
void BM_StageKey(benchmark::State& state) {
  const auto& a = decoded();
  for (auto _ : state) benchmark::DoNotOptimize(engine::key::detect_key(a.mono, a.sample_rate));
  bench::per_audio_minute(state);
}
void BM_StageZones(benchmark::State& state) {
  const auto& a = decoded();
  for (auto _ : state) benchmark::DoNotOptimize(engine::candidates::find_zones(a.mono, a.sample_rate, bench::kBpm, 5));
  bench::per_audio_minute(state);
}
void BM_StageLoudness(benchmark::State& state) {
  const auto& a = decoded();
  for (auto _ : state) benchmark::DoNotOptimize(engine::normalize::measure_loudness(a.mono));
  bench::per_audio_minute(state);
}
void BM_StageFingerprint(benchmark::State& state) {
  const auto& a = decoded();
  for (auto _ : state) benchmark::DoNotOptimize(engine::fingerprint::fingerprint(a.mono, a.sample_rate));
  bench::per_audio_minute(state);
}
void BM_StageGridPhrasesSections(benchmark::State& state) {
  const auto& a = decoded();
  const auto bands = engine::bpm::onset_bands(a.mono, a.sample_rate);
  const double bpm = engine::bpm::tempo_from_bands(bands, a.sample_rate).bpm;
  for (auto _ : state) {
    const auto grid = engine::beat_grid::grid_from_bands(a.mono, a.sample_rate, bpm);
    const auto phrases = engine::beat_grid::detect_phrases(a.mono, a.sample_rate, grid);
    benchmark::DoNotOptimize(engine::beat_grid::detect_sections(a.mono, a.sample_rate, grid, phrases));
  }
  bench::per_audio_minute(state);
}

// Peak resident size of one analysis, measured in a fresh child process.
void peak_memory(benchmark::State& state, const char* name) {
  const auto path = bench::song_file(name);
  bench::ChildAnalysis m;
  for (auto _ : state) {
    const auto run = bench::analyze_in_child(path);
    if (!run) {
      state.SkipWithError(run.error().c_str());
      return;
    }
    m = *run;
  }
  const double per_frame = (m.after_kb - m.before_kb) * 1024.0 / m.frames;
  state.counters["peak_MB"] = (m.after_kb - m.before_kb) / 1024.0;
  state.counters["bytes_per_frame"] = per_frame;
  state.counters["beyond_audio"] = per_frame - kAudioBytesPerFrame;
}

void BM_PeakMemoryMp3(benchmark::State& state) { peak_memory(state, "song.mp3"); }
void BM_PeakMemoryWav(benchmark::State& state) { peak_memory(state, "pcm16.wav"); }

BENCHMARK(BM_AnalyzeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageDecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageOnsetBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageTempoFromBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageZones)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageLoudness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFingerprint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageGridPhrasesSections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryMp3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryWav)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::main_with_analysis_child(argc, argv); }
