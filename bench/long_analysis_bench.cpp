// The whole song analysis of long files, as DJ mixes and live recordings
// are: the benchmark song played over and over for 60, 70 and 119 minutes
// (16-bit stereo WAV at 44.1 kHz; the decoder takes two hours at most), so
// that every length holds the same music and the cost per minute of audio
// should not change with the length.  Each analysis runs in a fresh child
// process (this program run with --child FILE), which measures its own CPU
// time and high-water mark around engine::analyze_song alone.
//
// Counters:
//   cpu_sec_per_min   CPU seconds (user and system) per minute of audio;
//   vs_60_min         cpu_sec_per_min over that of the 60-minute file,
//                     measured in the same run (run the 60-minute one too);
//   peak_MiB_per_min  the high-water mark beyond what the child held before
//                     the analysis, per minute of audio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "bench/bench_song.h"
#include "engine/engine.h"
#include "platform/process.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBaseMinutes = 60;

// The song looped to fill minutes, written on first use.
const fs::path& long_song(int minutes) {
  static std::map<int, fs::path> files;
  auto& path = files[minutes];
  if (path.empty()) {
    path = bench::song_file("song.wav").parent_path() / ("long" + std::to_string(minutes) + ".wav");
    const int loops = static_cast<int>(minutes / bench::kMinutes);
    const std::string loop = "aloop=loop=" + std::to_string(loops) +
                             ":size=" + std::to_string(static_cast<long>(bench::kMinutes * 60.0 * 44100.0));
    if (!testsupport::ffmpeg_encode(bench::song_file("song.wav"), path,
                                    {"-af", loop, "-t", std::to_string(minutes * 60), "-c:a", "pcm_s16le"})) {
      std::exit(1);
    }
  }
  return path;
}

double cpu_secs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// cpu_sec_per_min of each length measured so far in this run.
std::map<int, double>& measured() {
  static std::map<int, double> per_min;
  return per_min;
}

void BM_AnalyzeLong(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const auto& file = long_song(minutes);
  const auto self = fs::read_symlink("/proc/self/exe");
  double frames = 0.0, rate = 0.0, cpu = 0.0, before_kb = 0.0, after_kb = 0.0;
  for (auto _ : state) {
    const auto r = platform::run_process({self.string(), "--child", file.string()});
    if (!r || !r->success()) {
      state.SkipWithError(("the measuring child failed: " + (r ? r->stderr_text : r.error())).c_str());
      return;
    }
    std::istringstream(r->stdout_text) >> frames >> rate >> cpu >> before_kb >> after_kb;
  }
  const double audio_minutes = frames / rate / 60.0;
  const double per_min = cpu / audio_minutes;
  measured()[minutes] = per_min;
  state.counters["cpu_sec_per_min"] = per_min;
  state.counters["peak_MiB_per_min"] = (after_kb - before_kb) / 1024.0 / audio_minutes;
  if (const auto base = measured().find(kBaseMinutes); base != measured().end() && minutes != kBaseMinutes) {
    state.counters["vs_60_min"] = per_min / base->second;
  }
}
BENCHMARK(BM_AnalyzeLong)->Arg(kBaseMinutes)->Arg(70)->Arg(119)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The child's side: prints the frame count, the rate, the CPU seconds of
// the analysis and the high-water mark (KiB) before and after it.
int child(const char* path) {
  const long before = bench::max_rss_kb();
  const double cpu_before = cpu_secs();
  const auto result = engine::analyze_song(path);
  const double cpu = cpu_secs() - cpu_before;
  const long after = bench::max_rss_kb();
  if (!result) {
    std::cerr << result.error().text() << "\n";
    return 1;
  }
  std::printf("%zu %u %.3f %ld %ld\n", result->audio->frames(), result->audio->sample_rate, cpu, before, after);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return child(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
