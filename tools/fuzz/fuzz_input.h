// The input side of the fuzz targets: each target program takes the paths of
// input files as arguments (afl-fuzz passes one, "@@"; a list replays a
// corpus) and runs its check on each.  A check that finds a broken promise
// aborts, which the fuzzer records as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace fuzz {

// The whole file at path; an unreadable file is the tool's usage error.
inline std::string read_input(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), {}};
}

// Aborts with the broken promise on standard error.
[[noreturn]] inline void broken(std::string_view promise) {
  std::fprintf(stderr, "broken: %.*s\n", static_cast<int>(promise.size()), promise.data());
  std::abort();
}

// Runs check on every file named on the command line.
template <class Check>
int run_each(int argc, char** argv, Check check) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s INPUT...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) check(argv[i]);
  return 0;
}

}  // namespace fuzz
