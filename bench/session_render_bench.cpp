// The session render of a three-minute arrangement: 40 blocks of 4.5 s on
// four tracks, each block cut from one of four library songs (the
// benchmark song as MP3, 16-bit WAV, FLAC and AAC, four minutes each), with
// fades, block gains, a gain effect per track and pans, rendered at 44.1 kHz
// stereo through the session_render command.  Every block decodes its whole
// song file.
//
// BM_RenderSession times the command.  BM_RenderSessionPeakMemory renders
// once in a fresh child process (this program run with --render-child) and
// reports the child's peak resident size beyond what it held before the
// render.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/bench_command.h"
#include "bench/bench_song.h"
#include "desktop/commands/dispatch.h"
#include "desktop/library/library.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "session/files.h"
#include "session/ops.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSongs[] = {"song.mp3", "pcm16.wav", "song.flac", "song.m4a"};
constexpr int kBlocks = 40;
constexpr double kBlockSecs = 4.5;
constexpr double kSessionSecs = 180.0;

// The library, its four songs and the session file, made once per run.
struct Fixture {
  platform::ScopedTempDir dir{"corvane-session-bench-"};
  fs::path db = dir.path() / "library.db";
  fs::path session_file = dir.path() / "set.json";
  fs::path out = dir.path() / "set.wav";

  Fixture() {
    const auto library = desktop::SongLibrary::open(db.string()).value();
    std::int64_t ids[4] = {};
    for (int s = 0; s < 4; ++s) {
      desktop::NewSong song{bench::song_file(kSongs[s]).string(),
                            kSongs[s],
                            bench::kBpm,
                            0.9,
                            "A minor",
                            "8A",
                            0.8,
                            bench::kMinutes * 60.0,
                            -9.0,
                            "high",
                            "bench",
                            2};
      ids[s] = library.add_song(song).value();
    }
    auto session = session::ops::create("Bench set", bench::kBpm, std::nullopt, 44100, "bench", std::nullopt);
    std::string tracks[4];
    for (int t = 0; t < 4; ++t) {
      tracks[t] = session::ops::add_track(session, "Track " + std::to_string(t));
      session.tracks.back().pan = -0.6f + 0.4f * static_cast<float>(t);
      session::ops::add_effect(session, session::ops::EffectTarget::track(tracks[t]), "gain", {{"db", -3.0}}).value();
    }
    for (int b = 0; b < kBlocks; ++b) {
      const int t = b % 4;
      const double at = (kSessionSecs - kBlockSecs) * b / (kBlocks - 1);
      const double from = 20.0 + 4.7 * b;
      const std::string id =
          session::ops::insert_section(session, tracks[t], ids[(b / 4 + t) % 4], from, from + kBlockSecs, at).value();
      session::LyricBlock* block = session::ops::find_block(session, id);
      block->fade_in_secs = 0.05;
      block->fade_out_secs = 0.3;
      block->gain = 0.8f;
    }
    session.duration_secs = kSessionSecs;
    if (auto written = session::write_session(session_file, session); !written) {
      std::cerr << written.error() << "\n";
      std::exit(1);
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// One session_render call; exits the program when it fails.
void render(desktop::commands::CommandHost& host, const fs::path& session_file, const fs::path& out) {
  const std::string args =
      desktop::commands::Json{{"sessionPath", session_file.string()}, {"outPath", out.string()}}.dump();
  const auto a = bench::call_command(host, "session_render", args);
  if (!a) {
    std::cerr << a.error() << "\n";
    std::exit(1);
  }
}

void BM_RenderSession(benchmark::State& state) {
  const Fixture& f = fixture();
  desktop::commands::CommandHost host(desktop::SongLibrary::open(f.db.string()).value());
  for (auto _ : state) render(host, f.session_file, f.out);
  state.counters["blocks"] = kBlocks;
}

void BM_RenderSessionPeakMemory(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto self = fs::read_symlink("/proc/self/exe");
  double seconds = 0.0, before_kb = 0.0, after_kb = 0.0;
  for (auto _ : state) {
    const auto r = platform::run_process(
        {self.string(), "--render-child", f.db.string(), f.session_file.string(), f.out.string()});
    if (!r || !r->success()) {
      state.SkipWithError("the measuring child failed");
      return;
    }
    std::istringstream(r->stdout_text) >> seconds >> before_kb >> after_kb;
  }
  state.counters["child_seconds"] = seconds;
  state.counters["peak_MB"] = (after_kb - before_kb) / 1024.0;
  state.counters["total_peak_MB"] = after_kb / 1024.0;
}

// The child's side of BM_RenderSessionPeakMemory: prints the render's
// seconds and the peak resident size (KiB) before and after it.
int render_child(const char* db, const char* session_file, const char* out) {
  desktop::commands::CommandHost host(desktop::SongLibrary::open(db).value());
  const long before = bench::max_rss_kb();
  const auto start = std::chrono::steady_clock::now();
  render(host, session_file, out);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%f %ld %ld\n", took.count(), before, bench::max_rss_kb());
  return 0;
}

BENCHMARK(BM_RenderSession)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RenderSessionPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--render-child") == 0) return render_child(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
