// The lyric tools around the speech model, on the benchmark song: vocal
// segments of the whole song, the vocal gate with onset snapping of one
// word every half second, the candidates and the snippet of one word, and
// the clean-up of a one-second clip.  sec_per_audio_min is the time taken
// per minute of audio.  The speech model itself is not measured: its speed
// needs real weights, which cannot be had here.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_song.h"
#include "engine/analysis/clip_extractor.h"
#include "engine/lyrics/vocal_gate.h"
#include "engine/lyrics/vocals.h"
#include "engine/lyrics/word_labeler.h"

namespace {

const engine::AudioData& song() { return bench::song_audio(); }

void BM_VocalSegments(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(engine::vocals::detect_vocal_segments(a.mono, a.sample_rate));
  bench::per_audio_minute(state);
}

void BM_VocalGateWordEveryHalfSecond(benchmark::State& state) {
  const auto& a = song();
  std::vector<engine::TimestampedWord> words;
  for (double t = 0.0; t < a.duration_secs(); t += 0.5) words.push_back({"la", "la", t, t + 0.3, 0.9});
  for (auto _ : state) benchmark::DoNotOptimize(engine::vocals::keep_sung_words(words, a.mono, a.sample_rate));
  bench::per_audio_minute(state);
  state.counters["words"] = static_cast<double>(words.size());
}

void BM_WordCandidates(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) benchmark::DoNotOptimize(engine::word_labeler::candidates_for_word(a.mono, a.sample_rate, 61.3));
}

void BM_WordSnippet(benchmark::State& state) {
  const auto& a = song();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::word_labeler::snippet_around(a.mono, a.sample_rate, 61.3, 0.3, 0.7));
  }
}

void BM_CleanOneSecondClip(benchmark::State& state) {
  const auto& a = song();
  const std::vector<float> original(a.mono.begin() + 44100 * 60, a.mono.begin() + 44100 * 61);
  std::vector<float> clip;
  for (auto _ : state) {
    clip = original;
    engine::clip_extractor::clean_boundary_in_place(clip, a.sample_rate);
    benchmark::DoNotOptimize(clip.data());
  }
}

}  // namespace

BENCHMARK(BM_VocalSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VocalGateWordEveryHalfSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordCandidates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordSnippet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CleanOneSecondClip)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
