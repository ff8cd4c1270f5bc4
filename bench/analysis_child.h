// One song analysis measured in a fresh child process, so that what the
// benchmark program already holds (its songs, earlier runs) counts for
// neither the time nor the memory: the program runs itself as
// `PROGRAM --analysis-child FILE`, and the child measures its CPU time and
// high-water mark around engine::analyze_song alone.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace bench {

// What the child measured around one analysis.
struct ChildAnalysis {
  double frames = 0.0;       // frames of the decoded audio
  double sample_rate = 0.0;  // Hz
  double cpu_secs = 0.0;     // user and system CPU seconds of the analysis
  double before_kb = 0.0;    // the child's high-water mark (KiB) before the analysis
  double after_kb = 0.0;     // and after it
};

// Runs this program as the child on file and reads what it measured; on
// failure, "the measuring child failed: " and the child's error output (or
// why it could not start).
std::expected<ChildAnalysis, std::string> analyze_in_child(const std::filesystem::path& file);

// The main of a benchmark program that measures in children: with the
// arguments `--analysis-child FILE` the child's side (prints what it
// measured on one line, exit status 0; the analysis error on standard
// error, status 1), else the registered benchmarks.
int main_with_analysis_child(int argc, char** argv);

}  // namespace bench
