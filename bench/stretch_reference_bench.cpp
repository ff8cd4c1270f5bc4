// The time stretch against a reference stretcher on dense music: 60 s of
// each of two generated stereo songs (side-chained pads, a loud off-beat
// bass, sixteenth plucks, hats, claps, reverb; house at 124 BPM and 44.1
// kHz, swung trance at 138 BPM and 48 kHz) played at the ratios a
// transition asks for.  For each ratio it prints the time of our
// time_stretch_stereo (the best of three calls) and of the "rubberband"
// program's default engine ("rubberband -t", the whole run of the program
// on a WAV file, the best of three), and the share of the song's beat
// attacks that each output holds within 3 ms of their stretched place
// (cross-correlated as the stretch's tests do).  Then the CPU time of
// stretching a 4-minute stereo song (FILE, decoded, or a generated dense
// house song of that length) at 0.97 and 1.03, ours in this process beside
// the reference program's own (its user and system time, for its whole
// run on the same file), and their quotient: ours is meant to stay within a
// quarter of the reference's.  Without the program on PATH (Debian's
// rubberband-cli) it says so and prints our figures alone.
//
// Run: build/bench/stretch_reference_bench [FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

#include <sys/resource.h>
#include <string>
#include <vector>

#include "bench/bench_song.h"
#include "engine/analysis/decoder.h"
#include "engine/mixing/time_stretch.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "tests/support/attack_shifts.h"
#include "tests/support/productions.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSongSecs = 60.0;
constexpr int kRuns = 3;
constexpr double kRatios[] = {0.92, 0.9375, 0.96, 0.98, 1.02, 1.04, 1.06, 1.08};
constexpr double kLongSongSecs = 240.0;
constexpr double kLongRatios[] = {0.97, 1.03};

std::vector<float> mono_of(const std::vector<float>& l, const std::vector<float>& r) {
  std::vector<float> m(std::min(l.size(), r.size()));
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (l[i] + r[i]);
  return m;
}

template <typename F>
double best_seconds(F&& run) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1.0;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

bool reference_available() {
  const auto probe = platform::try_run_process({"rubberband", "--version"});
  return probe.has_value();
}

// One song's table.
void compare(const testsupport::Production& recipe, bool reference) {
  const testsupport::ProducedSong song = testsupport::produce(recipe);
  const auto& audio = song.audio;
  const std::vector<float> mono_in = mono_of(audio.left, audio.right);
  const platform::ScopedTempDir dir{"corvane-stretch-bench-"};
  const fs::path in = dir.path() / "in.wav", out = dir.path() / "out.wav";
  testsupport::write_float_wav(in, audio);

  std::printf("\n%.0f s of %s, stereo at %u Hz, %zu beat attacks\n", kSongSecs, recipe.name.c_str(), audio.sample_rate,
              song.kicks.size());
  std::printf("%-7s | %10s %10s | %12s %12s | %s\n", "ratio", "ours (s)", "within 3ms", "rubberband", "within 3ms",
              "ours / rubberband time");
  for (const double ratio : kRatios) {
    engine::time_stretch::StereoBuffer ours;
    const double our_time = best_seconds([&] {
      auto y = engine::time_stretch::time_stretch_stereo(audio.left, audio.right, audio.sample_rate, ratio);
      if (y) ours = std::move(*y);
      return y.has_value();
    });
    const auto our_shifts = testsupport::summarize_shifts(
        testsupport::attack_shifts(mono_in, mono_of(ours.left, ours.right), audio.sample_rate, ratio, song.kicks));
    std::printf("%-7.4f | %10.3f %9.1f%% |", ratio, our_time, 100.0 * our_shifts.within_3ms);
    if (!reference) {
      std::printf(" %12s %12s |\n", "-", "-");
      continue;
    }
    const std::vector<std::string> argv = {"rubberband", "-q",        "-t", std::to_string(1.0 / ratio),
                                           in.string(),  out.string()};
    const double ref_time = best_seconds([&] {
      const auto r = platform::run_process(argv);
      return r.has_value() && r->success();
    });
    const auto decoded = engine::decoder::decode_file(out);
    if (ref_time < 0.0 || !decoded) {
      std::printf(" the rubberband program failed\n");
      continue;
    }
    const auto ref_shifts = testsupport::summarize_shifts(testsupport::attack_shifts(
        mono_in, mono_of(decoded->left, decoded->right), audio.sample_rate, ratio, song.kicks));
    std::printf(" %12.3f %11.1f%% | %.3f\n", ref_time, 100.0 * ref_shifts.within_3ms, our_time / ref_time);
  }
}

// The CPU time of a 4-minute stereo song at the long ratios, ours beside
// the reference's.
void cpu_time(const std::optional<fs::path>& file, bool reference) {
  const platform::ScopedTempDir dir{"corvane-stretch-cpu-"};
  const fs::path in = file ? *file : dir.path() / "song.wav", out = dir.path() / "out.wav";
  testsupport::Stereo audio;
  if (file) {
    auto decoded = engine::decoder::decode_file(*file);
    if (!decoded) {
      std::printf("\ncannot read %s: %s\n", file->c_str(), decoded.error().text().c_str());
      return;
    }
    audio = {std::move(decoded->left), std::move(decoded->right), decoded->sample_rate};
  } else {
    testsupport::Production recipe = testsupport::dense_songs(kLongSongSecs).front();
    audio = testsupport::produce(recipe).audio;
    testsupport::write_float_wav(in, audio);
  }
  std::printf("\nCPU time of one stretch of %.0f s of stereo at %u Hz (%s)\n",
              static_cast<double>(audio.frames()) / audio.sample_rate, audio.sample_rate,
              file ? file->c_str() : "a generated dense house song");
  std::printf("%-7s | %10s | %14s | %s\n", "ratio", "ours (s)", "rubberband (s)", "ours / rubberband");
  for (const double ratio : kLongRatios) {
    const double before = bench::cpu_seconds(RUSAGE_SELF);
    const auto y = engine::time_stretch::time_stretch_stereo(audio.left, audio.right, audio.sample_rate, ratio);
    const double ours = bench::cpu_seconds(RUSAGE_SELF) - before;
    if (!y) return;
    std::printf("%-7.4f | %10.3f |", ratio, ours);
    if (!reference) {
      std::printf(" %14s |\n", "-");
      continue;
    }
    const double children = bench::cpu_seconds(RUSAGE_CHILDREN);
    const auto r =
        platform::run_process({"rubberband", "-q", "-t", std::to_string(1.0 / ratio), in.string(), out.string()});
    const double theirs = bench::cpu_seconds(RUSAGE_CHILDREN) - children;
    if (!r || !r->success()) {
      std::printf(" the rubberband program failed\n");
      continue;
    }
    std::printf(" %14.3f | %.3f\n", theirs, ours / theirs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool reference = reference_available();
  if (!reference) std::printf("the rubberband program is not installed: the reference is skipped\n");
  for (const testsupport::Production& recipe : testsupport::dense_songs(kSongSecs)) compare(recipe, reference);
  cpu_time(argc > 1 ? std::optional<fs::path>(argv[1]) : std::nullopt, reference);
  return 0;
}
