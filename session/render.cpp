#include "session/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/analysis/clip_extractor.h"
#include "platform/unicode.h"
#include "platform/wav.h"
#include "session/effect_params.h"
#include "session/effects.h"

namespace session::render {
namespace {

using effects::Buffer;

// Frames converted and written at a time.
constexpr std::size_t kWriteFrames = 16384;
// How far past the end of the render a clip is built.  The edge clean-up
// touches only a clip's first and last few tens of milliseconds (a 10 ms
// search either side of a point 10 ms from the edge, a 16 ms fade); a clip
// built this far past the render's end shows the render exactly what the
// whole clip would, while a clip much longer than the render (a cut at a
// far lower rate, say) never costs more memory than the render itself.
constexpr double kClipTailSecs = 0.25;

SessionError invalid(std::string text) { return {SessionErrorKind::InvalidSession, std::move(text)}; }

// The shortest decimal that reads back as the same value ("2", "1.5").
template <class T>
std::string shortest(T value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

struct Shape {
  std::uint16_t channels = 1;
  std::size_t frames = 1;
};

// The render's channel count and frame count, or why the session asks for
// more than a render may hold.
std::expected<Shape, SessionError> shape_of(const LyricSession& session) {
  const std::uint32_t rate = session.sample_rate;
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    return std::unexpected(invalid("sample rate " + std::to_string(rate) + " Hz is outside " +
                                   std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz"));
  }
  Shape shape;
  shape.channels = session.channels == 0 ? std::uint16_t{1} : session.channels;
  if (shape.channels > kMaxChannels) {
    return std::unexpected(
        invalid(std::to_string(shape.channels) + " channels are more than " + std::to_string(kMaxChannels)));
  }
  const double length = session.duration_secs;
  if (length > kMaxDurationSecs) {
    return std::unexpected(invalid("duration_secs " + shortest(length) + " is longer than the longest render, " +
                                   shortest(kMaxDurationSecs) + " s"));
  }
  // NaN and negative lengths give 0 frames, and then the one frame of an
  // empty render.
  const double frames = std::ceil(length * static_cast<double>(rate));
  shape.frames = std::max<std::size_t>(1, frames > 0.0 ? static_cast<std::size_t>(frames) : 0);
  const std::uint64_t bytes = std::uint64_t{shape.channels} * shape.frames * 2;
  if (bytes > platform::wav_max_data_bytes(platform::WavFormat::Pcm16)) {
    return std::unexpected(invalid(std::to_string(shape.channels) + " channels of " + std::to_string(shape.frames) +
                                   " frames are more than a 16-bit WAV file holds"));
  }
  // Refused before anything is decoded or allocated.
  const std::uint64_t working = kBuffersHeld * shape.channels * shape.frames * sizeof(float);
  if (working > kMaxWorkingBytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return std::unexpected(invalid(std::to_string(shape.channels) + " channels of " + std::to_string(shape.frames) +
                                   " frames need " + std::to_string((working + kMiB - 1) / kMiB) +
                                   " MiB to render, more than the limit of " + std::to_string(kMaxWorkingBytes / kMiB) +
                                   " MiB"));
  }
  return shape;
}

// A clip's channels at the render's rate, as far as the render can use them.
struct ClipChannels {
  std::vector<std::vector<float>> channels;  // the first min(cc, C) clip channels
  std::size_t length = 0;                    // the whole length O of clip channel 0
};

// Channel j of the clip resampled from its rate to rate by linear
// interpolation (length trunc(q × N), q = rate ÷ clip rate), built up to
// `built` samples of it.
std::vector<float> resample(std::span<const float> in, double q, std::size_t built) {
  std::vector<float> out(built);
  const std::size_t n = in.size();
  for (std::size_t k = 0; k < built; ++k) {
    const double x = static_cast<double>(k) / q;
    const std::size_t i = std::min(effects::whole_count(x), n - 1);
    const float y0 = in[i];
    const float y1 = i + 1 < n ? in[i + 1] : y0;
    out[k] = y0 + (y1 - y0) * static_cast<float>(x - static_cast<double>(i));
  }
  return out;
}

// The clip split into its channels, resampled and cleaned at its edges,
// built as far as room + kClipTailSecs reaches.
ClipChannels prepare_clip(const DecodedClip& clip, std::uint16_t render_channels, std::uint32_t rate,
                          std::size_t room) {
  const std::size_t cc = clip.channels == 0 ? 1 : clip.channels;
  const std::size_t used = std::min<std::size_t>(cc, render_channels);
  ClipChannels out;
  out.channels.resize(used);
  if (clip.samples.size() < cc) return out;  // cc empty channels
  const std::size_t n = clip.samples.size() / cc;
  const bool same_rate = clip.sample_rate == rate;
  const double q = static_cast<double>(rate) / static_cast<double>(clip.sample_rate);
  out.length = same_rate ? n : effects::whole_count(q * static_cast<double>(n));
  const std::size_t tail = effects::whole_count(kClipTailSecs * rate);
  const std::size_t built = std::min(out.length, effects::add_saturating(room, tail));
  for (std::size_t j = 0; j < used; ++j) {
    const std::span<const float> in(clip.samples.data() + j * n, n);
    out.channels[j] = same_rate ? std::vector<float>(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(built))
                                : resample(in, q, built);
    engine::clip_extractor::clean_boundary_in_place(out.channels[j], rate);
  }
  return out;
}

// Adds the block's clip to the track buffer at the block's start, with its
// gain and fades.
void place(const LyricBlock& block, const ClipChannels& clip, std::size_t start, std::uint32_t rate, Buffer& track) {
  const std::size_t frames = track.front().size();
  const std::size_t room = start < frames ? frames - start : 0;
  const std::size_t fade_in = effects::whole_count(block.fade_in_secs * rate);
  const std::size_t fade_out = effects::whole_count(block.fade_out_secs * rate);
  const std::size_t length = clip.length;
  for (std::size_t c = 0; c < track.size(); ++c) {
    // A mono clip feeds every channel; a clip with fewer channels than the
    // render feeds the rest from its first.
    const std::vector<float>& source = clip.channels[c < clip.channels.size() ? c : 0];
    float* out = track[c].data() + start;
    const std::size_t count = std::min(room, source.size());
    for (std::size_t l = 0; l < count; ++l) {
      float x = source[l] * block.gain;
      if (l < fade_in) x *= static_cast<float>(l) / static_cast<float>(fade_in);
      if (fade_out > 0 && fade_out > length - l) x *= static_cast<float>(length - l) / static_cast<float>(fade_out);
      out[l] += x;
    }
  }
}

void report_ignored_fields(const LyricBlock& block, std::ostream& diagnostics) {
  if (block.time_stretch == 1.0f && block.pitch_shift_semitones == 0.0f) return;
  diagnostics << "[render] block " << platform::unicode::printable(block.id)
              << " requests time_stretch=" << shortest(block.time_stretch)
              << " pitch_shift=" << shortest(block.pitch_shift_semitones) << " but v0.2.0 ignores both\n";
}

// Whether the render decodes and plays the block of an unmuted track.
bool plays(const LyricBlock& block) { return block.duration_secs > 0.0; }

// Builds the track's blocks into buffer (which arrives zeroed).
std::expected<void, SessionError> build_track(const LyricTrack& track, const AudioSource& source, std::uint32_t rate,
                                              Buffer& buffer, std::ostream& diagnostics) {
  const std::size_t frames = buffer.front().size();
  for (const LyricBlock& block : track.blocks) {
    if (!plays(block)) continue;
    auto clip = source.decode(block.source.song_id, block.source.start_secs, block.source.end_secs);
    if (!clip) return std::unexpected(std::move(clip.error()));
    report_ignored_fields(block, diagnostics);
    const std::size_t start = effects::frame_at(block.start_in_session_secs, rate);
    const std::size_t room = start < frames ? frames - start : 0;
    if (room == 0) continue;  // starts at or after the end: adds nothing
    const ClipChannels channels = prepare_clip(*clip, static_cast<std::uint16_t>(buffer.size()), rate, room);
    place(block, channels, start, rate, buffer);
  }
  return {};
}

// Adds the track into the master with its gain and pan.
void mix_into(const LyricTrack& track, const Buffer& buffer, Buffer& master) {
  const float g = track.gain;
  const float p = std::clamp(track.pan, -1.0f, 1.0f);
  const float left = (1.0f - p) * 0.5f + 0.5f;
  const float right = (p + 1.0f) * 0.5f + 0.5f;
  const float k = 1.0f / std::max(std::sqrt(left * left + right * right), 0.000001f);
  for (std::size_t c = 0; c < master.size(); ++c) {
    const float coefficient = k * g * (c == 0 ? left : right);
    const std::vector<float>& in = buffer[c];
    std::vector<float>& out = master[c];
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += in[i] * coefficient;
  }
}

// Clamps the mix to −1 … 1 (a NaN becomes 0) and answers its peak.
float clamp_mix(Buffer& master) {
  float peak = 0.0f;
  for (auto& channel : master) {
    for (float& x : channel) {
      x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
      peak = std::max(peak, std::fabs(x));
    }
  }
  return peak;
}

std::expected<void, SessionError> write_wav(const Buffer& master, std::uint32_t rate,
                                            const std::filesystem::path& out_path) {
  if (out_path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(out_path.parent_path(), ec);
    if (ec) return std::unexpected(SessionError::io(ec));
  }
  const auto channels = static_cast<std::uint16_t>(master.size());
  auto writer = platform::WavWriter::create(out_path, channels, rate, platform::WavFormat::Pcm16);
  if (!writer) return std::unexpected(SessionError{SessionErrorKind::AudioEncode, std::move(writer.error())});
  const std::size_t frames = master.front().size();
  std::vector<std::int16_t> chunk;
  chunk.reserve(kWriteFrames * channels);
  for (std::size_t first = 0; first < frames; first += kWriteFrames) {
    const std::size_t last = std::min(frames, first + kWriteFrames);
    chunk.clear();
    for (std::size_t i = first; i < last; ++i) {
      for (const auto& channel : master) chunk.push_back(static_cast<std::int16_t>(channel[i] * 32767.0f));
    }
    if (auto written = writer->write(std::span<const std::int16_t>(chunk)); !written) {
      return std::unexpected(SessionError{SessionErrorKind::AudioEncode, std::move(written.error())});
    }
  }
  if (auto finished = writer->finish(); !finished) {
    return std::unexpected(SessionError{SessionErrorKind::AudioEncode, std::move(finished.error())});
  }
  return {};
}

}  // namespace

std::vector<SourceRange> decoded_cuts(const LyricSession& session) {
  std::vector<SourceRange> cuts;
  for (const LyricTrack& track : session.tracks) {
    if (track.mute) continue;
    for (const LyricBlock& block : track.blocks) {
      if (plays(block)) cuts.push_back(block.source);
    }
  }
  return cuts;
}

std::expected<RenderResult, SessionError> render(const LyricSession& session, const AudioSource& source,
                                                 const std::filesystem::path& out_path, std::ostream& diagnostics) {
  const auto shape = shape_of(session);
  if (!shape) return std::unexpected(shape.error());
  const std::uint32_t rate = session.sample_rate;

  Buffer master(shape->channels, std::vector<float>(shape->frames, 0.0f));
  Buffer track_buffer;  // made at the first unmuted track, then reused
  for (const LyricTrack& track : session.tracks) {
    if (track.mute) continue;
    if (track_buffer.empty()) {
      track_buffer.assign(shape->channels, std::vector<float>(shape->frames, 0.0f));
    } else {
      for (auto& channel : track_buffer) std::fill(channel.begin(), channel.end(), 0.0f);
    }
    if (auto built = build_track(track, source, rate, track_buffer, diagnostics); !built) {
      return std::unexpected(std::move(built.error()));
    }
    effects::apply_track_effects(track, track_buffer, rate, diagnostics);
    mix_into(track, track_buffer, master);
  }
  track_buffer = {};
  effects::apply_master_effects(session.master_effects, master, rate, diagnostics);
  const float peak = clamp_mix(master);

  if (auto written = write_wav(master, rate, out_path); !written) return std::unexpected(std::move(written.error()));
  return RenderResult{out_path, session.duration_secs, rate, peak, shape->channels};
}

}  // namespace session::render
