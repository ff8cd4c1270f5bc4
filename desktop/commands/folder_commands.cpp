// The application folder commands: app_data_dir, user_home_dir and
// save_producer_tag.  Each runs wholly on its task and touches no shared
// state.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/commands/families.h"
#include "platform/dirs.h"
#include "platform/locations.h"
#include "platform/unicode.h"
#include "platform/wav.h"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

Answer app_data_dir(const CommandContext&) {
  const auto folder = platform::locations::app_data_folder();
  if (!folder) return std::unexpected(std::string("could not resolve platform data dir"));
  const fs::path& dir = *folder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  return platform::json::path_text(dir);
}

Answer user_home_dir(const CommandContext&) {
  const auto home = platform::home_dir();
  if (!home) return std::unexpected(std::string("could not resolve home dir"));
  return platform::json::path_text(*home);
}

// Writes the samples unchanged (no clamping or resampling) as one channel of
// 32-bit float at sample_rate, replacing an earlier tag whole: a failure
// (a full disk) keeps the earlier tag as it was.
Answer save_producer_tag(const CommandContext&, std::vector<float> samples, std::uint32_t sample_rate) {
  const auto tag = platform::locations::producer_tag_path();
  if (!tag) return std::unexpected(std::string("Cannot determine app data directory"));
  const fs::path& path = *tag;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("Failed to create dir: " + ec.message());
  auto wav = platform::WavWriter::create(path, 1, sample_rate, platform::WavFormat::Float32);
  if (!wav) return std::unexpected("Failed to create WAV: " + wav.error());
  if (auto w = wav->write(std::span<const float>(samples)); !w) return std::unexpected("Write error: " + w.error());
  if (auto f = wav->finish(); !f) return std::unexpected("Finalize error: " + f.error());
  const std::string shown = platform::unicode::printable(path.native());
  std::fprintf(stderr, "[Corvane] Producer tag saved to %s\n", shown.c_str());
  return nullptr;
}

}  // namespace

void add_folder_commands(std::vector<Command>& table) {
  table.push_back(command("app_data_dir", app_data_dir));
  table.push_back(command("user_home_dir", user_home_dir));
  table.push_back(command("save_producer_tag", save_producer_tag, Key<std::vector<float>>{"samples"},
                          Key<std::uint32_t>{"sampleRate"}));
}

}  // namespace desktop::commands
