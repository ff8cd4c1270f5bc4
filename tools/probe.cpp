// corvane-probe: prints a file's analysis as JSON, one subcommand per
// measurement.  A developer tool; the application never runs it.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/probe_commands.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(const std::string& path);
};

constexpr Subcommand kSubcommands[] = {
    {"tempo", probe::tempo},
    {"key", probe::key},
    {"grid", probe::grid},
    {"analyze", probe::analyze},
};

int usage() {
  std::fputs("usage: corvane-probe SUBCOMMAND FILE\nsubcommands:", stderr);
  for (const auto& s : kSubcommands) std::fprintf(stderr, " %s", s.name);
  std::fputs("\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  for (const auto& s : kSubcommands) {
    if (std::strcmp(argv[1], s.name) == 0) return s.run(argv[2]);
  }
  return usage();
}
