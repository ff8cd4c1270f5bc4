// corvane-probe pad ROOT CHORD TIMBRE SECS OUT.wav: renders a chord pad to a
// 16-bit stereo WAV file and prints {"path": ..., "seconds": ...}, or the
// synthesiser's error text on standard error with exit status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/mixing/pad_synth.h"
#include "platform/json.h"
#include "tools/probe_commands.h"

namespace probe {

int pad(std::span<char* const> args) {
  if (args.size() != 5) return 2;
  char* end = nullptr;
  const float seconds = std::strtof(args[3], &end);
  if (end == args[3] || *end != '\0' || !(seconds >= 0.0f) || seconds > 600.0f) return 2;
  if (auto done = engine::synth::generate_pad_wav(args[0], args[1], args[2], args[4], seconds); !done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
  }
  platform::json::Json out;
  out["path"] = platform::json::path_text(args[4]);  // a file name need not be UTF-8
  out["seconds"] = seconds;
  std::printf("%s\n", platform::json::dump(out).c_str());
  return 0;
}

}  // namespace probe
