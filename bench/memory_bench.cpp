// The memory of the two longest calls, each measured in a fresh child
// process (this program run with --child NAME FILE), since a process's
// high-water mark never comes down:
//   BM_Analysis60Min  engine::analyze_song of a 60-minute 16-bit stereo WAV
//                     at 44.1 kHz (the benchmark song played 15 times);
//   BM_Setlist200     build_setlist_sequence, called as the page calls it,
//                     over 200 ids that alternate between two 40-second
//                     library songs (32-bit float stereo WAV at 44.1 kHz).
// Counters, beyond what the child held before the call: peak_MB, its
// high-water mark; resident_after_MB, what it still holds half a second
// after the call answered, while its shared state still lives.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_command.h"
#include "bench/bench_song.h"
#include "desktop/commands/dispatch.h"
#include "desktop/library/library.h"
#include "engine/engine.h"
#include "platform/dirs.h"
#include "platform/json.h"
#include "platform/process.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSetlistIds = 200;
constexpr double kSetlistSongSecs = 40.0;
constexpr int kPlays = 15;  // of the 4-minute benchmark song: 60 minutes

// This process's resident size now, in KiB (VmRSS).
long rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// What a child measured, in KiB: its high-water mark and resident size
// before the call, its high-water mark after it, and its resident size half
// a second after the answer.
struct Measured {
  long before_peak = 0, before_rss = 0, after_peak = 0, after_rss = 0;
};

void print(const Measured& m) {
  std::printf("%ld %ld %ld %ld\n", m.before_peak, m.before_rss, m.after_peak, m.after_rss);
}

const fs::path& long_song() {
  static const fs::path path = [] {
    const fs::path out = bench::song_file("song.wav").parent_path() / "hour.wav";
    const std::string loop = "aloop=loop=" + std::to_string(kPlays - 1) +
                             ":size=" + std::to_string(static_cast<long>(bench::kMinutes * 60.0 * 44100.0));
    if (!testsupport::ffmpeg_encode(bench::song_file("song.wav"), out, {"-af", loop, "-c:a", "pcm_s16le"})) {
      std::exit(1);
    }
    return out;
  }();
  return path;
}

// The two set-list songs, written as WAV files and added to a library of
// their own, in the library's folder; answers the database's path.
fs::path setlist_library(const fs::path& folder) {
  auto library = desktop::SongLibrary::open((folder / "library.db").string());
  if (!library) {
    std::cerr << "library: " << library.error() << "\n";
    std::exit(1);
  }
  for (int i = 0; i < 2; ++i) {
    testsupport::SongSpec spec;
    spec.seconds = kSetlistSongSecs;
    spec.bpm = 120.0 + 6.0 * i;
    spec.tonic = 5 * i;
    spec.seed = static_cast<std::uint32_t>(i + 3);
    spec.breakdowns = {{16.0, 24.0}};
    const fs::path path = folder / ("set" + std::to_string(i) + ".wav");
    testsupport::write_float_wav(path, testsupport::make_song(spec));
    const auto id =
        library->add_song(desktop::NewSong{path.string(), "Set " + std::to_string(i), spec.bpm, 0.9, "C major", "8B",
                                           0.7, kSetlistSongSecs, -9.0, "medium", "local", 2});
    if (!id) {
      std::cerr << "add_song: " << id.error() << "\n";
      std::exit(1);
    }
  }
  return folder / "library.db";
}

// Runs this program as --child name file and reads what it measured.
bool measure(benchmark::State& state, const char* name, const fs::path& file) {
  const auto self = fs::read_symlink("/proc/self/exe");
  Measured m;
  for (auto _ : state) {
    const auto r = platform::run_process({self.string(), "--child", name, file.string()});
    if (!r || !r->success()) {
      state.SkipWithError(("the measuring child failed: " + (r ? r->stderr_text : r.error())).c_str());
      return false;
    }
    std::istringstream(r->stdout_text) >> m.before_peak >> m.before_rss >> m.after_peak >> m.after_rss;
  }
  state.counters["peak_MB"] = static_cast<double>(m.after_peak - m.before_rss) / 1024.0;
  state.counters["resident_after_MB"] = static_cast<double>(m.after_rss - m.before_rss) / 1024.0;
  return true;
}

void BM_Analysis60Min(benchmark::State& state) { measure(state, "analysis", long_song()); }

void BM_Setlist200(benchmark::State& state) {
  const platform::ScopedTempDir folder("corvane-bench-");
  measure(state, "setlist", setlist_library(folder.path()));
}

BENCHMARK(BM_Analysis60Min)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Setlist200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int child_analysis(const char* path) {
  Measured m{bench::max_rss_kb(), rss_kb()};
  {
    const auto result = engine::analyze_song(path);
    m.after_peak = bench::max_rss_kb();
    if (!result) {
      std::cerr << result.error().text() << "\n";
      return 1;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  m.after_rss = rss_kb();
  print(m);
  return 0;
}

int child_setlist(const char* db_path) {
  auto library = desktop::SongLibrary::open(db_path);
  if (!library) return 1;
  const auto songs = library->list_songs();
  if (!songs || songs->size() != 2) return 1;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kSetlistIds; ++i) ids.push_back((*songs)[static_cast<std::size_t>(i % 2)].id);
  desktop::commands::CommandHost host(std::move(*library));
  const std::string args =
      platform::json::Json{{"songIds", ids}, {"profileId", nullptr}, {"maxOptionsPerPair", 3}}.dump();
  Measured m{bench::max_rss_kb(), rss_kb()};
  const auto answer = bench::call_command(host, "build_setlist_sequence", args);
  m.after_peak = bench::max_rss_kb();
  if (!answer || answer->size() != kSetlistIds - 1) {
    std::cerr << (answer ? "wrong pair count" : answer.error()) << "\n";
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  m.after_rss = rss_kb();
  print(m);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    if (std::strcmp(argv[2], "analysis") == 0) return child_analysis(argv[3]);
    if (std::strcmp(argv[2], "setlist") == 0) return child_setlist(argv[3]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
