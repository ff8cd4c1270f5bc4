// corvane-probe: prints a file's analysis as JSON, one subcommand per
// measurement.  A developer tool; the application never runs it.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/analysis/decoder.h"
#include "tools/probe_commands.h"

namespace {

// One of the two is set: a subcommand works on the decoded audio or on the
// file itself.
struct Subcommand {
  const char* name;
  int (*on_audio)(const engine::AudioData& audio);
  int (*on_path)(const std::string& path);
};

constexpr Subcommand kSubcommands[] = {
    {"tempo", probe::tempo, nullptr},
    {"key", probe::key, nullptr},
    {"grid", probe::grid, nullptr},
    {"analyze", nullptr, probe::analyze},
};

// A decode failure prints the decoder's text to standard error and exits 1.
int run(const Subcommand& s, const std::string& path) {
  if (s.on_path != nullptr) return s.on_path(path);
  auto audio = engine::decoder::decode_file(path);
  if (!audio) {
    std::fprintf(stderr, "%s\n", audio.error().text().c_str());
    return 1;
  }
  return s.on_audio(*audio);
}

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
    if (std::strcmp(argv[1], s.name) == 0) return run(s, argv[2]);
  }
  return usage();
}
