// RIFF/WAVE writer for 16-bit PCM and 32-bit IEEE float files, any channel
// count from 1 to 8 (Corvane writes mono and stereo).
//
// Samples arrive interleaved and already converted: the sample conversions
// differ between callers (preview, pads, session renders), so they stay with
// the callers.  The writer refuses a file whose data would not fit the 32-bit
// RIFF sizes instead of writing a corrupt header.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "platform/atomic_file.h"

namespace platform {

enum class WavFormat { Pcm16, Float32 };

// Streams one WAV file through an AtomicFile (platform/atomic_file.h):
// create() writes a provisional header to a temporary file beside path;
// finish() brings the lengths up to date and puts the file in place of path
// in one step.  Until finish() succeeds an older file at path stays whole; a
// writer that fails or is destroyed without finish() leaves no file behind.
// A link at path is replaced, never followed; a FIFO there is never opened.
// Errors are texts naming the operation and the operating system's cause.
class WavWriter {
 public:
  static std::expected<WavWriter, std::string> create(const std::filesystem::path& path, std::uint16_t channels,
                                                      std::uint32_t sample_rate, WavFormat format);
  WavWriter(WavWriter&& other) noexcept = default;
  WavWriter& operator=(WavWriter&&) = delete;

  // Appends interleaved samples; the count must be a multiple of channels.
  // The format must match the writer's.
  std::expected<void, std::string> write(std::span<const std::int16_t> samples);
  std::expected<void, std::string> write(std::span<const float> samples);

  // Updates the header and puts the file in place.
  std::expected<void, std::string> finish();

 private:
  WavWriter(AtomicFile file, std::uint16_t channels, WavFormat format);
  std::expected<void, std::string> append(const void* data, std::size_t count, std::size_t sample_bytes);

  AtomicFile file_;
  bool finished_ = false;
  std::uint16_t channels_;
  WavFormat format_;
  std::uint32_t rate_ = 0;
  std::uint64_t data_bytes_ = 0;
};

// Writes a whole file in one call (create, write, finish), as atomically.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::uint16_t channels,
                                           std::uint32_t sample_rate, std::span<const std::int16_t> samples);
std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::uint16_t channels,
                                           std::uint32_t sample_rate, std::span<const float> samples);

// The largest data chunk a RIFF header can describe for this layout: the
// RIFF size field (data + 36 header bytes, or + 50 for float's fact chunk)
// must fit in 32 bits.
std::uint64_t wav_max_data_bytes(WavFormat format);

}  // namespace platform
