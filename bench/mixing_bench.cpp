// The mixing engine on the benchmark song: an 8 s transition rendered with
// the equal-power curve and in each DJ style (15 s of lead-in and tail, as
// the application renders it), the peak limiter on such a transition (one
// that stays within full scale, and one of the song into itself raised so
// that its whole fade sums past it), and the time stretch of a 60 s stereo
// clip by 0.96.  Times are per render, per limiting or per stretch.
#include <benchmark/benchmark.h>

#include <span>

#include "bench/bench_song.h"
#include "engine/mixing/limiter.h"
#include "engine/mixing/render.h"
#include "engine/mixing/time_stretch.h"

namespace {

using engine::crossfade::CrossfadeConfig;
using engine::crossfade::EqMode;

constexpr double kExitSecs = 150.0;
constexpr double kEntrySecs = 20.0;

CrossfadeConfig config(EqMode eq) {
  CrossfadeConfig c;
  c.bpm_a = bench::kBpm;
  c.bpm_b = bench::kBpm;
  c.max_lead_secs = 15.0;
  c.fade_secs = 8.0;
  c.beat_snap = true;
  c.phrase_anchor = true;
  c.curve = engine::crossfade::kCurveEqualPower;
  c.eq = eq;
  return c;
}

void render(benchmark::State& state, const CrossfadeConfig& c) {
  const auto& a = bench::song_audio();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        engine::crossfade::crossfade_stereo(a.left, a.right, a.left, a.right, kExitSecs, kEntrySecs, c, a.sample_rate));
  }
}

void BM_CrossfadeEqualPower(benchmark::State& state) { render(state, config(EqMode::off())); }

void BM_CrossfadeDjStyle(benchmark::State& state) {
  const auto style = engine::djstyles::kAllStyles[state.range(0)];
  state.SetLabel(std::string(engine::djstyles::text(style)));
  render(state, config(EqMode::with(style)));
}

// The limiter on the equal-power transition of the song into itself at the
// same place, its samples times state.range(0) ÷ 100: at 100 no sample of
// the benchmark song's transition reaches full scale (only the scan runs),
// at 160 the whole fade lies beyond it.
void BM_LimitPeaks(benchmark::State& state) {
  const auto& a = bench::song_audio();
  CrossfadeConfig c = config(EqMode::off());
  const auto made = engine::crossfade::crossfade_stereo(a.left, a.right, a.left, a.right, kExitSecs, kExitSecs, c,
                                                        a.sample_rate, {1.0f, 1.0f});
  const float gain = static_cast<float>(state.range(0)) / 100.0f;
  std::vector<float> left = made.left, right = made.right;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = made.left[i] * gain;
      right[i] = made.right[i] * gain;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(engine::limiter::limit_peaks(left, right, a.sample_rate));
  }
}

// 60 s from the song's first minute on.
std::span<const float> clip(const std::vector<float>& channel) {
  const std::size_t rate = bench::song_audio().sample_rate;
  return std::span<const float>(channel).subspan(60 * rate, 60 * rate);
}

void BM_StretchStereo60s(benchmark::State& state) {
  const auto& a = bench::song_audio();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        engine::time_stretch::time_stretch_stereo(clip(a.left), clip(a.right), a.sample_rate, 0.96));
  }
}

void BM_StretchOneChannel60s(benchmark::State& state) {
  const auto& a = bench::song_audio();
  for (auto _ : state) benchmark::DoNotOptimize(engine::time_stretch::time_stretch(clip(a.left), a.sample_rate, 0.96));
}

}  // namespace

BENCHMARK(BM_CrossfadeEqualPower)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossfadeDjStyle)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitPeaks)->Arg(100)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchStereo60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchOneChannel60s)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
