#include "desktop/commands/jobs.h"

namespace desktop::commands {

std::expected<engine::SongAnalysis, engine::DecoderError> analyze_file_job(std::filesystem::path path) {
  return engine::analyze_song(path);
}

}  // namespace desktop::commands
