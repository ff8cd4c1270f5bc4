// corvane-probe: prints a file's analysis as JSON, one subcommand per
// measurement, and renders the engine's output to files for listening.  A
// developer tool; the application never runs it.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "engine/analysis/decoder.h"
#include "tools/probe_commands.h"

namespace {

// One of the three is set: a subcommand works on the decoded audio of its
// one FILE, on that file itself, or on its own arguments (which it checks).
struct Subcommand {
  const char* name;
  const char* usage;
  int (*on_audio)(const engine::AudioData& audio);
  int (*on_path)(const std::string& path);
  int (*on_args)(std::span<char* const> args);
};

constexpr Subcommand kSubcommands[] = {
    {"tempo", "FILE", probe::tempo, nullptr, nullptr},
    {"key", "FILE", probe::key, nullptr, nullptr},
    {"grid", "FILE", probe::grid, nullptr, nullptr},
    {"analyze", "FILE", nullptr, probe::analyze, nullptr},
    {"drums", "FILE [--steps N]", nullptr, nullptr, probe::drums},
    {"pad", "ROOT CHORD TIMBRE SECS OUT.wav", nullptr, nullptr, probe::pad},
    {"stretch", "IN.wav OUT.wav RATIO", nullptr, nullptr, probe::stretch},
    {"lyrics", "FILE [--model PATH]", nullptr, nullptr, probe::lyrics},
    {"vocals", "FILE", probe::vocals, nullptr, nullptr},
    {"transition", "A B OUT.wav [--profile ID] [--curve linear|equal-power|s-curve] [--style NAME] [--fade SECS]",
     nullptr, nullptr, probe::transition},
};

int usage() {
  std::fputs("usage: corvane-probe SUBCOMMAND ARGS\n", stderr);
  for (const auto& s : kSubcommands) std::fprintf(stderr, "  corvane-probe %s %s\n", s.name, s.usage);
  return 2;
}

// A decode failure prints the decoder's text to standard error and exits 1.
int run(const Subcommand& s, std::span<char* const> args) {
  if (s.on_args != nullptr) {
    const int status = s.on_args(args);
    return status == 2 ? usage() : status;
  }
  if (args.size() != 1) return usage();
  if (s.on_path != nullptr) return s.on_path(args[0]);
  auto audio = engine::decoder::decode_file(args[0]);
  if (!audio) {
    std::fprintf(stderr, "%s\n", audio.error().text().c_str());
    return 1;
  }
  return s.on_audio(*audio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const auto& s : kSubcommands) {
    if (std::strcmp(argv[1], s.name) == 0) return run(s, std::span<char* const>(argv + 2, argc - 2));
  }
  return usage();
}
