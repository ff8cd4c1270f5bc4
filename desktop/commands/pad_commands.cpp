// The pad command: generate_pad renders a sustained chord into a WAV file in
// the pad folder, named after its arguments, on a blocking worker.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/commands/families.h"
#include "engine/mixing/pad_synth.h"
#include "platform/json.h"
#include "platform/locations.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJoinPrefix = "thread: ";
// Ten minutes of pad is 100 MiB of WAV; a page-given duration past that
// would only fill the disk.
constexpr float kMaxPadSecs = 600.0f;

std::string replaced(std::string text, std::string_view from) {
  std::ranges::replace_if(
      text, [from](char c) { return from.find(c) != std::string_view::npos; }, '_');
  return text;
}

// The file name of a pad: root note ("#" and "/" as "_"), chord type and
// timbre ("/" as "_") and the whole seconds, joined by "_", then "s.wav".
// No name holds a path separator, so the file stays in the pad folder.
std::string pad_file_name(const std::string& root, const std::string& chord, const std::string& timbre,
                          float duration_secs) {
  // Truncated toward zero; negative and NaN durations name 0 seconds.
  const std::uint32_t secs = duration_secs > 0.0f ? static_cast<std::uint32_t>(duration_secs) : 0;
  return replaced(root, "#/") + "_" + replaced(chord, "/") + "_" + replaced(timbre, "/") + "_" + std::to_string(secs) +
         "s.wav";
}

// The shortest text of a float ("601", "600.5").
std::string shortest(float v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

Answer generate_pad(const CommandContext& ctx, std::string root, std::string chord, float duration_secs,
                    std::string timbre) {
  if (duration_secs > kMaxPadSecs) {
    return std::unexpected(args_error("durationSecs", "generate_pad",
                                      "at most " + shortest(kMaxPadSecs) + " seconds, got " + shortest(duration_secs)));
  }
  const auto folder = platform::locations::pads_folder();
  if (!folder) return std::unexpected("mkdir: " + folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected("mkdir: " + ec.message());
  const fs::path path = *folder / pad_file_name(root, chord, timbre, duration_secs);
  auto written = await_blocking(
      ctx, kJoinPrefix, [=] { return engine::synth::generate_pad_wav(root, chord, timbre, path, duration_secs); });
  if (!written) return std::unexpected(std::move(written.error()));
  if (!*written) return std::unexpected(std::move(written->error()));
  return platform::json::path_text(path);
}

}  // namespace

void add_pad_commands(std::vector<Command>& table) {
  table.push_back(command("generate_pad", generate_pad, Key<std::string>{"rootNote"}, Key<std::string>{"chordType"},
                          Key<float>{"durationSecs"}, Key<std::string>{"timbre"}));
}

}  // namespace desktop::commands
