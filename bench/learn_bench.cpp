// Learning a profile from a 20-minute recorded mix with 5 markers: the two
// benchmark songs played in turn (A, B, A, B, A, 4 minutes each) and joined
// by 8 s fades, a marker in the middle of each fade and one in the middle
// of the last song.  Whole learning (decoding the file, tempo, grid,
// phrases, the five fingerprints) per run, and the fade estimates alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/bench_song.h"
#include "engine/analysis/decoder.h"
#include "engine/mixing/dj_profile_learn.h"
#include "platform/dirs.h"
#include "tests/support/mixes.h"
#include "tests/support/songs.h"

namespace {

using engine::dj_profile_learn::TransitionMarker;

constexpr double kSongSecs = 240.0;
constexpr double kFadeSecs = 8.0;

struct Mix {
  std::vector<float> mono;
  std::uint32_t sample_rate = 0;
  std::vector<TransitionMarker> markers;
  std::filesystem::path file;
};

const Mix& mix() {
  static const platform::ScopedTempDir dir("corvane-learn-bench-");
  static const Mix m = [] {
    const engine::AudioData& a = bench::song_audio();
    auto b = engine::decoder::decode_file(bench::second_song_file());
    if (!b) std::abort();
    Mix out;
    out.sample_rate = a.sample_rate;
    const std::vector<float>* const songs[] = {&a.mono, &b->mono, &a.mono, &b->mono, &a.mono};
    const auto song_len = static_cast<std::size_t>(kSongSecs * a.sample_rate);
    for (const std::vector<float>* song : songs) {
      if (out.mono.empty()) {
        out.mono.assign(song->begin(), song->begin() + static_cast<std::ptrdiff_t>(song_len));
        continue;
      }
      const double end = static_cast<double>(out.mono.size()) / a.sample_rate;
      out.markers.push_back({end - kFadeSecs / 2.0, "fade"});
      testsupport::crossfade_into(out.mono, *song, a.sample_rate, kFadeSecs, kSongSecs);
    }
    out.markers.push_back({static_cast<double>(out.mono.size()) / a.sample_rate - kSongSecs / 2.0, "song"});
    out.file = dir.path() / "mix.wav";
    testsupport::write_float_wav(out.file, testsupport::Stereo{out.mono, out.mono, out.sample_rate});
    if (!std::filesystem::exists(out.file)) std::abort();
    return out;
  }();
  return m;
}

void BM_LearnTwentyMinuteMix(benchmark::State& state) {
  const Mix& m = mix();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::dj_profile_learn::learn_profile_from_mix(m.file, m.markers, "bench", "Bench"));
  }
}
BENCHMARK(BM_LearnTwentyMinuteMix)->Unit(benchmark::kMillisecond);

void BM_FadeEstimatesOfFiveMarkers(benchmark::State& state) {
  const Mix& m = mix();
  for (auto _ : state) {
    for (const TransitionMarker& marker : m.markers) {
      benchmark::DoNotOptimize(engine::dj_profile_learn::estimate_fade_secs(m.mono, m.sample_rate, marker.time_secs));
    }
  }
}
BENCHMARK(BM_FadeEstimatesOfFiveMarkers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
