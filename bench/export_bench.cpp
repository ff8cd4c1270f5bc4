// The preview and WAV export of a transition as the page asks for them after
// every render: get_crossfade_audio and export_audio of a 30-second
// crossfade at 44.1 kHz, through dispatch, into a temporary data folder;
// the WAV export also into a folder of 10,000 other files (each write looks
// through its folder for stale temporary files), and the MP3 export through
// the real encoder.
#include <benchmark/benchmark.h>
#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_command.h"
#include "desktop/commands/dispatch.h"
#include "platform/dirs.h"
#include "platform/json.h"

namespace {

using desktop::commands::Answer;

constexpr double kToneSecs = 30.0;
constexpr int kToneRate = 44100;

// A host whose last crossfade is kToneSecs of a tone at kToneRate.
void keep_tone(desktop::commands::CommandHost& host) {
  engine::crossfade::CrossfadeResult r;
  r.sample_rate = kToneRate;
  r.left.resize(static_cast<std::size_t>(kToneSecs * r.sample_rate));
  for (std::size_t i = 0; i < r.left.size(); ++i) r.left[i] = 0.5f * std::sin(0.0626f * static_cast<float>(i));
  r.right = r.left;
  desktop::commands::store_crossfade(host.state(), std::move(r));
}

// Counts the tone's frames as the items of every iteration.
void count_tone_frames(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kToneSecs) *
                          kToneRate);
}

void BM_Preview(benchmark::State& state) {
  platform::ScopedTempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  desktop::commands::CommandHost host(std::nullopt);
  keep_tone(host);
  for (auto _ : state) {
    const Answer a = bench::call_command(host, "get_crossfade_audio", "{}");
    if (!a) state.SkipWithError(a.error().c_str());
  }
  count_tone_frames(state);
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times `command` over a stored tone, writing it each time to `name` in a
// new folder that also holds `others` other files.
void time_export(benchmark::State& state, const char* command, const char* name, int others = 0) {
  platform::ScopedTempDir dir;
  for (int i = 0; i < others; ++i) std::ofstream(dir.path() / ("song " + std::to_string(i) + ".wav"));
  desktop::commands::CommandHost host(std::nullopt);
  keep_tone(host);
  const std::string args = platform::json::dump(platform::json::Json{{"path", (dir.path() / name).string()}});
  for (auto _ : state) {
    const Answer a = bench::call_command(host, command, args);
    if (!a) state.SkipWithError(a.error().c_str());
  }
}

void BM_ExportWav(benchmark::State& state) {
  time_export(state, "export_audio", "x.wav");
  count_tone_frames(state);
}
BENCHMARK(BM_ExportWav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportWavIntoAFullFolder(benchmark::State& state) {
  time_export(state, "export_audio", "x.wav", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ExportWavIntoAFullFolder)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportMp3(benchmark::State& state) {
  time_export(state, "export_mp3", "x.mp3");
  count_tone_frames(state);
}
BENCHMARK(BM_ExportMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
