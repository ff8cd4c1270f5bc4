// The blocking jobs that commands hand to the runtime's blocking pool.  Each
// takes owned inputs (or shared, read-only analyses, never a lock), runs to
// its end on the calling thread and returns its result by value.
#pragma once

#include <expected>
#include <filesystem>

#include "engine/engine.h"

namespace desktop::commands {

// The whole analysis of one audio file (engine::analyze_song), its
// DecoderError passed on unchanged.  Takes seconds per song.
std::expected<engine::SongAnalysis, engine::DecoderError> analyze_file_job(std::filesystem::path path);

}  // namespace desktop::commands
