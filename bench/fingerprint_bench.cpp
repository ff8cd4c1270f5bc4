// The fingerprint comparison each render command makes of its two songs:
// similarity of the benchmark song against a copy of itself a bar later
// (two 4-minute fingerprints that share most hashes).
#include <benchmark/benchmark.h>

#include <span>

#include "bench/bench_song.h"
#include "engine/analysis/fingerprint.h"

namespace {

using engine::fingerprint::AudioFingerprint;

AudioFingerprint song_fingerprint(std::size_t skip_frames) {
  const auto& audio = bench::song_audio();
  return engine::fingerprint::fingerprint(std::span<const float>(audio.mono).subspan(skip_frames), audio.sample_rate);
}

void BM_Similarity(benchmark::State& state) {
  const AudioFingerprint a = song_fingerprint(0);
  // A bar at 126 BPM later, so the frames fall differently on the music.
  const double bar_secs = 4 * 60.0 / bench::kBpm;
  const AudioFingerprint b = song_fingerprint(static_cast<std::size_t>(bar_secs * bench::song_audio().sample_rate));
  for (auto _ : state) benchmark::DoNotOptimize(engine::fingerprint::similarity(a, b));
  state.counters["hashes"] = static_cast<double>(a.hashes.size());
}
BENCHMARK(BM_Similarity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
