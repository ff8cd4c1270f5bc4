// The whole song analysis of a generated 4-minute stereo song at 44.1 kHz,
// from a 192 kb/s MP3 and from a 16-bit WAV (the benchmark song), decoding included, and each
// stage of it alone on the decoded MP3.  The counter sec_per_audio_min is the
// time taken per minute of audio.
//
// BM_PeakMemory* analyse the file in a fresh child process (this program run
// with --peak-of FILE) and report the child's peak resident size beyond what
// it held before the analysis, per frame of audio: bytes_per_frame in all,
// and beyond_audio after the 12 bytes a frame of the decoded audio itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "bench/bench_song.h"
#include "engine/analysis/bpm.h"
#include "engine/analysis/candidates.h"
#include "engine/analysis/decoder.h"
#include "engine/analysis/fingerprint.h"
#include "engine/analysis/key.h"
#include "engine/analysis/normalize.h"
#include "engine/engine.h"
#include "platform/process.h"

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
    const auto grid = engine::beat_grid::grid_from_bands(a.mono, bands, a.sample_rate, bpm);
    const auto phrases = engine::beat_grid::detect_phrases(a.mono, a.sample_rate, grid);
    benchmark::DoNotOptimize(engine::beat_grid::detect_sections(a.mono, a.sample_rate, grid, phrases));
  }
  bench::per_audio_minute(state);
}

// Peak resident size of one analysis, measured in a fresh child process.
void peak_memory(benchmark::State& state, const char* name) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto path = bench::song_file(name);
  double frames = 0.0, before_kb = 0.0, after_kb = 0.0;
  for (auto _ : state) {
    const auto r = platform::run_process({self.string(), "--peak-of", path.string()});
    if (!r || !r->success()) {
      state.SkipWithError("the measuring child failed");
      return;
    }
    std::istringstream(r->stdout_text) >> frames >> before_kb >> after_kb;
  }
  const double per_frame = (after_kb - before_kb) * 1024.0 / frames;
  state.counters["peak_MB"] = (after_kb - before_kb) / 1024.0;
  state.counters["bytes_per_frame"] = per_frame;
  state.counters["beyond_audio"] = per_frame - kAudioBytesPerFrame;
}

void BM_PeakMemoryMp3(benchmark::State& state) { peak_memory(state, "song.mp3"); }
void BM_PeakMemoryWav(benchmark::State& state) { peak_memory(state, "pcm16.wav"); }

// The child's side of BM_PeakMemory*: prints the frame count and the peak
// resident size (KiB) before and after one analysis of path.
int measure_peak(const char* path) {
  const long before = bench::max_rss_kb();
  const auto result = engine::analyze_song(path);
  const long after = bench::max_rss_kb();
  if (!result) {
    std::cerr << result.error().text() << "\n";
    return 1;
  }
  std::printf("%zu %ld %ld\n", result->audio->frames(), before, after);
  return 0;
}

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

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-of") == 0) return measure_peak(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
