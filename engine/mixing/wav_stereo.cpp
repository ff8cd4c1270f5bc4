#include "engine/mixing/wav_stereo.h"

#include <algorithm>
#include <vector>

#include "platform/wav.h"

namespace engine::crossfade {
namespace {

// Frames interleaved per write: whole songs pass through here, so they are
// interleaved a block at a time instead of copied whole.
constexpr std::size_t kBlockFrames = 16384;

}  // namespace

std::expected<void, std::string> write_wav_stereo(const std::filesystem::path& path, std::span<const float> left,
                                                  std::span<const float> right, std::uint32_t sample_rate) {
  auto writer = platform::WavWriter::create(path, 2, sample_rate, platform::WavFormat::Float32);
  if (!writer) return std::unexpected(writer.error());
  const std::size_t frames = std::min(left.size(), right.size());
  std::vector<float> block(2 * std::min(frames, kBlockFrames));
  for (std::size_t start = 0; start < frames; start += kBlockFrames) {
    const std::size_t count = std::min(kBlockFrames, frames - start);
    for (std::size_t i = 0; i < count; ++i) {
      block[2 * i] = left[start + i];
      block[2 * i + 1] = right[start + i];
    }
    if (auto written = writer->write(std::span<const float>(block.data(), 2 * count)); !written) return written;
  }
  return writer->finish();
}

}  // namespace engine::crossfade
