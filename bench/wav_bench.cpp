// Writing WAV files through the atomic writer: a four-minute stereo float
// export (about 85 MB) and a one-second tag, each written whole to a
// temporary file, synced and renamed into place.  Counters: MB_per_sec of
// the sample data; the small file shows the fixed cost of the syncs.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/dirs.h"
#include "platform/wav.h"

namespace {

void write(benchmark::State& state, double seconds) {
  const platform::ScopedTempDir dir("corvane-wav-bench-");
  const auto frames = static_cast<std::size_t>(seconds * 44100.0);
  const std::vector<float> samples(2 * frames, 0.25f);
  for (auto _ : state) {
    auto written = platform::write_wav(dir.path() / "out.wav", 2, 44100, std::span<const float>(samples));
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
  }
  state.counters["MB_per_sec"] = benchmark::Counter(static_cast<double>(samples.size() * sizeof(float)) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteFourMinuteExport(benchmark::State& state) { write(state, 240.0); }
void BM_WriteOneSecondTag(benchmark::State& state) { write(state, 1.0); }

BENCHMARK(BM_WriteFourMinuteExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOneSecondTag)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
