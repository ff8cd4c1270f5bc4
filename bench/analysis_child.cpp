/*
 * Starts the running program again as a child that analyses one song, and gets five numbers back
 * as text. analyze_in_child launches the copy, main_with_analysis_child sees the flag there and
 * calls child, and the line that prints is read back from standard output. So analyze_in_child
 * needs a program whose main goes through main_with_analysis_child.
 */
#include "bench/analysis_child.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "bench/bench_song.h"
#include "engine/engine.h"
#include "platform/process.h"

namespace bench {
namespace {

constexpr const char* kChildFlag = "--analysis-child";

// The child's side: prints the frame count, the rate, the CPU seconds of
// the analysis and the high-water mark (KiB) before and after it.
int child(const char* path) {
  // The mark does not fall when memory is freed, so after minus before is how far the analysis
  // raised the peak.
  const long before = max_rss_kb();
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  const auto result = engine::analyze_song(path);
  const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
  const long after = max_rss_kb();
  if (!result) {
    std::cerr << result.error().text() << "\n";
    return 1;
  }
  // The order of the fields must match the extraction in analyze_in_child.
  std::printf("%zu %u %.3f %ld %ld\n", result->audio->frames(), result->audio->sample_rate, cpu, before, after);
  return 0;
}

}  // namespace

std::expected<ChildAnalysis, std::string> analyze_in_child(const std::filesystem::path& file) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto r = platform::run_process({self.string(), kChildFlag, file.string()});
  if (!r || !r->success()) return std::unexpected("the measuring child failed: " + (r ? r->stderr_text : r.error()));
  ChildAnalysis m;
  std::istringstream(r->stdout_text) >> m.frames >> m.sample_rate >> m.cpu_secs >> m.before_kb >> m.after_kb;
  return m;
}

int main_with_analysis_child(int argc, char** argv) {
  // Tested before the benchmark library sees the arguments, which would otherwise report the flag
  // as unrecognized.
  if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) return child(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
