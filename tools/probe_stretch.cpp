// corvane-probe stretch IN OUT RATIO: decodes IN, plays both channels RATIO
// times as fast without changing the pitch, writes them to OUT as a 32-bit
// float stereo WAV file and prints the shape of both as one JSON object.
// Wrong arguments return 2 (the dispatcher prints the usage); a failed
// decode, stretch or write exits 1 with the message on standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/analysis/decoder.h"
#include "engine/mixing/time_stretch.h"
#include "engine/mixing/wav_stereo.h"
#include "tools/probe_commands.h"

namespace probe {

int stretch(std::span<char* const> args) {
  if (args.size() != 3) return 2;
  char* end = nullptr;
  errno = 0;
  const double ratio = std::strtod(args[2], &end);
  if (end == args[2] || *end != '\0' || errno != 0) return 2;
  auto audio = engine::decoder::decode_file(args[0]);
  if (!audio) {
    std::fprintf(stderr, "%s\n", audio.error().text().c_str());
    return 1;
  }
  auto stretched = engine::time_stretch::time_stretch_stereo(audio->left, audio->right, audio->sample_rate, ratio);
  if (!stretched) {
    std::fprintf(stderr, "%s\n", stretched.error().c_str());
    return 1;
  }
  if (auto written =
          engine::crossfade::write_wav_stereo(args[1], stretched->left, stretched->right, audio->sample_rate);
      !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  nlohmann::ordered_json out;
  out["ratio"] = ratio;
  out["sample_rate"] = audio->sample_rate;
  out["frames_in"] = audio->frames();
  out["frames_out"] = stretched->left.size();
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace probe
