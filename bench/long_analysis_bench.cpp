// The whole song analysis of long files, as DJ mixes and live recordings
// are: the benchmark song played over and over for 60, 70 and 119 minutes
// (16-bit stereo WAV at 44.1 kHz; the decoder takes two hours at most), so
// that every length holds the same music and the cost per minute of audio
// should not change with the length.  Each analysis runs in a fresh child
// process (analysis_child.h), which measures its own CPU time and
// high-water mark around engine::analyze_song alone.
//
// Counters:
//   cpu_sec_per_min   CPU seconds (user and system) per minute of audio;
//   vs_60_min         cpu_sec_per_min over that of the 60-minute file,
//                     measured in the same run (run the 60-minute one too);
//   peak_MiB_per_min  the high-water mark beyond what the child held before
//                     the analysis, per minute of audio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/analysis_child.h"
#include "bench/bench_song.h"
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

// cpu_sec_per_min of each length measured so far in this run.
std::map<int, double>& measured() {
  static std::map<int, double> per_min;
  return per_min;
}

void BM_AnalyzeLong(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const auto& file = long_song(minutes);
  bench::ChildAnalysis m;
  for (auto _ : state) {
    const auto run = bench::analyze_in_child(file);
    if (!run) {
      state.SkipWithError(run.error().c_str());
      return;
    }
    m = *run;
  }
  const double audio_minutes = m.frames / m.sample_rate / 60.0;
  const double per_min = m.cpu_secs / audio_minutes;
  measured()[minutes] = per_min;
  state.counters["cpu_sec_per_min"] = per_min;
  state.counters["peak_MiB_per_min"] = (m.after_kb - m.before_kb) / 1024.0 / audio_minutes;
  if (const auto base = measured().find(kBaseMinutes); base != measured().end() && minutes != kBaseMinutes) {
    state.counters["vs_60_min"] = per_min / base->second;
  }
}
BENCHMARK(BM_AnalyzeLong)->Arg(kBaseMinutes)->Arg(70)->Arg(119)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::main_with_analysis_child(argc, argv); }
