// The 32-bit float stereo WAV file into which transitions and set lists are
// exported.
//
// Thread rules: caller's thread; touches only the file at path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace engine::crossfade {

// Writes a new RIFF/WAVE file at path (replacing one that exists): 2
// channels of 32-bit IEEE float at sample_rate Hz, frames interleaved left,
// right, as many as the shorter of the two channels holds.  Fails with the
// platform WAV writer's error text (creating the file, a write, the final
// header update, a sample rate of 0, or data larger than a RIFF header can
// describe); a partly written file is then left behind.
std::expected<void, std::string> write_wav_stereo(const std::filesystem::path& path, std::span<const float> left,
                                                  std::span<const float> right, std::uint32_t sample_rate);

}  // namespace engine::crossfade
