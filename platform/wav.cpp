/*
 * Writes WAV files in two passes over the header: create() puts down one with zero lengths,
 * append() adds samples behind it and counts their bytes, and finish() overwrites it with the real
 * lengths before committing the file. The limits checked in create() and append() are what keep
 * the 32-bit header arithmetic from wrapping. write_wav() runs the whole sequence for samples
 * already in memory.
 */
#include "platform/wav.h"

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace platform {
namespace {

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Lowest byte first, whatever the machine's order: 44100 (0xAC44) is stored as 44 AC 00 00.
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Float files carry a "fact" chunk (sample frames), as WAVE requires for
// non-PCM formats; PCM files have the plain 44-byte header.
std::size_t header_size(WavFormat format) { return format == WavFormat::Pcm16 ? 44 : 58; }

// The length depends on the format alone, never on data_bytes, so the header from finish() covers
// exactly the bytes of the one from create() and no samples.
std::vector<unsigned char> header(std::uint16_t channels, std::uint32_t rate, WavFormat format,
                                  std::uint32_t data_bytes) {
  const bool pcm = format == WavFormat::Pcm16;
  const std::uint16_t bits = pcm ? 16 : 32;
  // Bytes per frame over all channels: stereo float gives 2 * 32 / 8 = 8.
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  std::vector<unsigned char> h(header_size(format));
  unsigned char* p = h.data();
  std::memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk head, so PCM stores 36 + data_bytes.
  put32(p + 4, static_cast<std::uint32_t>(h.size() - 8 + data_bytes));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  // The float form is 2 bytes longer for the cbSize field written below.
  put32(p + 16, pcm ? 16 : 18);
  put16(p + 20, pcm ? 1 : 3);
  put16(p + 22, channels);
  put32(p + 24, rate);
  // The product is 32-bit; create() has already refused rates for which it would overflow.
  put32(p + 28, rate * block);
  put16(p + 32, block);
  put16(p + 34, bits);
  // 12 bytes of RIFF head, 8 of chunk head and 16 of format fields. Float adds 14 more, and the
  // 8-byte data head then ends at 44 or 58, matching header_size().
  p += 36;
  if (!pcm) {
    put16(p, 0);  // cbSize
    std::memcpy(p + 2, "fact", 4);
    put32(p + 6, 4);
    // Frames, not samples: 800 data bytes of stereo float are 100.
    put32(p + 10, block == 0 ? 0 : data_bytes / block);
    p += 14;
  }
  std::memcpy(p, "data", 4);
  put32(p + 4, data_bytes);
  return h;
}

}  // namespace

std::uint64_t wav_max_data_bytes(WavFormat format) {
  // For PCM this is 4294967295 - 36 = 4294967259 bytes, for float 4294967245.
  return std::numeric_limits<std::uint32_t>::max() - (header_size(format) - 8);
}

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path, std::uint16_t channels,
                                                        std::uint32_t sample_rate, WavFormat format) {
  // Refusing zero here also protects the remainder by channels_ in append().
  if (channels == 0 || channels > 8) return std::unexpected("WAV: unsupported channel count");
  if (sample_rate == 0) return std::unexpected("WAV: sample rate must be positive");
  const std::uint64_t block = channels * (format == WavFormat::Pcm16 ? 2u : 4u);
  // Computed in 64 bits so that the test itself cannot wrap. Eight float channels make 32 bytes a
  // frame, which allows rates up to 134217727.
  if (static_cast<std::uint64_t>(sample_rate) * block > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected("WAV: sample rate too high for the header");
  }
  auto file = AtomicFile::create(path);
  if (!file) return std::unexpected("WAV: cannot create file: " + file.error());
  WavWriter w(std::move(*file), channels, format);
  // Zero lengths for now; this reserves the space before the first sample.
  const auto h = header(channels, sample_rate, format, 0);
  if (auto written = w.file_.write(h.data(), h.size()); !written) {
    return std::unexpected("WAV: write failed: " + written.error());
  }
  w.rate_ = sample_rate;
  return w;
}

WavWriter::WavWriter(AtomicFile file, std::uint16_t channels, WavFormat format)
    : file_(std::move(file)), channels_(channels), format_(format) {}

// Shared by both write() overloads. The checks come before the file is touched, so a refused call
// changes nothing, and data_bytes_ grows only after a successful write. An empty span passes and
// adds nothing.
std::expected<void, std::string> WavWriter::append(const void* data, std::size_t count, std::size_t sample_bytes) {
  if (finished_) return std::unexpected("WAV: writer already finished");
  // A partial frame would shift the channels of all later samples; with 2 channels, 3 samples are
  // refused.
  if (count % channels_ != 0) return std::unexpected("WAV: sample count is not a whole number of frames");
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sample_bytes;
  if (data_bytes_ + bytes > wav_max_data_bytes(format_)) {
    return std::unexpected("WAV: audio too long for a RIFF file (over 4 GiB)");
  }
  if (auto written = file_.write(data, static_cast<std::size_t>(bytes)); !written) {
    return std::unexpected("WAV: write failed: " + written.error());
  }
  data_bytes_ += bytes;
  return {};
}

// Samples are written in the machine's byte order, which WAV requires to
// be little-endian; every platform Corvane builds for is.
static_assert(std::endian::native == std::endian::little);

std::expected<void, std::string> WavWriter::write(std::span<const std::int16_t> samples) {
  if (format_ != WavFormat::Pcm16) return std::unexpected("WAV: 16-bit samples for a float file");
  return append(samples.data(), samples.size(), sizeof(std::int16_t));
}

std::expected<void, std::string> WavWriter::write(std::span<const float> samples) {
  if (format_ != WavFormat::Float32) return std::unexpected("WAV: float samples for a 16-bit file");
  return append(samples.data(), samples.size(), sizeof(float));
}

std::expected<void, std::string> WavWriter::finish() {
  if (finished_) return std::unexpected("WAV: writer already finished");
  // Set before the steps that can fail, so after a failed finish() neither another finish() nor
  // more samples are accepted.
  finished_ = true;
  // The cast loses nothing, since append() keeps data_bytes_ under the 32-bit limit.
  const auto h = header(channels_, rate_, format_, static_cast<std::uint32_t>(data_bytes_));
  if (auto updated = file_.write_at(0, h.data(), h.size()); !updated) {
    return std::unexpected("WAV: header update failed: " + updated.error());
  }
  // Committing comes last, so the file at path never shows the zero lengths.
  if (auto placed = file_.commit(); !placed) return std::unexpected("WAV: cannot replace file: " + placed.error());
  return {};
}

namespace {
// S selects the write() overload, which refuses a format that does not match it. An early return
// destroys the writer without finish().
template <typename S>
std::expected<void, std::string> write_whole(const std::filesystem::path& path, std::uint16_t channels,
                                             std::uint32_t rate, std::span<const S> samples, WavFormat format) {
  auto w = WavWriter::create(path, channels, rate, format);
  if (!w) return std::unexpected(w.error());
  if (auto r = w->write(samples); !r) return r;
  return w->finish();
}
}  // namespace

// The sample type alone fixes the file format: 16-bit integers give PCM, and the overload below
// gives float.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::uint16_t channels,
                                           std::uint32_t sample_rate, std::span<const std::int16_t> samples) {
  return write_whole(path, channels, sample_rate, samples, WavFormat::Pcm16);
}

std::expected<void, std::string> write_wav(const std::filesystem::path& path, std::uint16_t channels,
                                           std::uint32_t sample_rate, std::span<const float> samples) {
  return write_whole(path, channels, sample_rate, samples, WavFormat::Float32);
}

}  // namespace platform
