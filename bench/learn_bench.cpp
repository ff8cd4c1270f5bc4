// Learning a profile from a 20-minute recorded mix with 5 markers: the two
// benchmark songs played in turn (A, B, A, B, A, 4 minutes each) and joined
// by 8 s fades, a marker in the middle of each fade and one in the middle
// of the last song.  Whole learning (decoding the file, tempo, grid,
// phrases, the five fingerprints) per run, and the fade estimates alone.
// Those fades dip in level, so the spectral fit gives way to the level rule
// there; one estimate of a beat-matched equal-power fade between produced
// house and techno (4 s and 16 s) times the fit itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/bench_song.h"
#include "engine/analysis/decoder.h"
#include "engine/mixing/dj_profile_learn.h"
#include "platform/dirs.h"
#include "tests/support/mixes.h"
#include "tests/support/productions.h"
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

// House for 24 s and more, then techno entering on its first downbeat over
// fade_secs; the marker in the middle of the fade.
struct OneFade {
  std::vector<float> mono;
  double marker_secs = 0.0;
};

OneFade beat_matched(double fade_secs) {
  testsupport::Production house;
  house.bars = 40;
  testsupport::Production techno = testsupport::techno_groove(house);
  techno.tonic = 2;
  techno.seed = 2;
  const testsupport::ProducedSong a = testsupport::produce(house);
  const testsupport::ProducedSong b = testsupport::produce(techno);
  const double start = *std::find_if(a.downbeats.begin(), a.downbeats.end(), [](double t) { return t >= 24.0; });
  OneFade out{a.audio.left, start + fade_secs / 2.0};
  testsupport::dj_fade_into(out.mono, static_cast<std::size_t>(start * house.sample_rate), b.audio.left,
                            static_cast<std::size_t>(b.downbeats.front() * house.sample_rate), house.sample_rate,
                            fade_secs, testsupport::DjFade::EqualPower);
  return out;
}

void BM_FadeEstimateOfABeatMatchedFade(benchmark::State& state) {
  const auto fade_secs = static_cast<double>(state.range(0));
  const OneFade m = beat_matched(fade_secs);
  const std::uint32_t rate = testsupport::Production{}.sample_rate;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::dj_profile_learn::estimate_fade_secs(m.mono, rate, m.marker_secs));
  }
  state.counters["learnt_secs"] = engine::dj_profile_learn::estimate_fade_secs(m.mono, rate, m.marker_secs);
}
BENCHMARK(BM_FadeEstimateOfABeatMatchedFade)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
