// Whole-file decoding over libavformat and libavcodec, whose libraries are
// loaded on the first decode (ffmpeg_library.h).  The file is opened here
// and handed to FFmpeg through a custom AVIOContext (kIoBufferSize bytes of
// read buffer), so FFmpeg reads this one file and nothing else: its
// protocols are never used, nested opens are refused, and only the demuxers
// of kFormatWhitelist may claim the content.  Decoded frames of any sample
// format are converted straight into the mono, left and right vectors.
#include "engine/analysis/decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/analysis/ffmpeg_library.h"
#include "platform/huge_pages.h"
#include "platform/regular_file.h"

namespace engine {

// Each kind's fixed text, in DecoderErrorKind order; the detail follows it.
constexpr std::array<std::string_view, 3> kDecoderTexts = {
    "failed to open file: ",
    "unsupported format or no audio tracks found",
    "decode error: ",
};

std::string error_text(DecoderErrorKind kind, const std::string& detail) {
  return platform::prefixed_text(kDecoderTexts, kind, detail);
}

namespace decoder {
namespace {

// FFmpeg's functions; called only once decode_file has loaded them.
const FfmpegLibrary& av() { return **ffmpeg_library(); }

constexpr int kIoBufferSize = 64 * 1024;

// FFmpeg's short names of the accepted demuxers: WAV, the MP4 family, ADTS
// AAC, MPEG audio layers I-III, FLAC, Matroska/WebM and Ogg.  Playlist and
// script demuxers (hls, concat, ...) are deliberately absent: they open
// other files by name.
constexpr const char* kFormatWhitelist = "wav,mov,mp4,m4a,aac,mp3,flac,matroska,webm,ogg";

// The largest buffer FFmpeg may allocate at once.  Its largest legitimate
// ones are the packet index of a long file (24 bytes a packet: about 100 MB
// for a day of AAC at 48 kHz) and a packet of raw audio.
constexpr std::size_t kMaxFfmpegAllocation = 128u << 20;

int read_file(void* opaque, std::uint8_t* buf, int size) {
  const int fd = static_cast<platform::UniqueFd*>(opaque)->get();
  for (;;) {
    const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<platform::UniqueFd*>(opaque)->get();
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  const off_t pos = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return pos < 0 ? AVERROR(errno) : pos;
}

// Demuxers open further files only through this callback (HLS segments,
// concat entries, MP4 external data references); none is ever allowed.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct IoContextFree {
  void operator()(AVIOContext* io) const {
    av().av_freep(&io->buffer);  // FFmpeg may have replaced the buffer given at creation
    av().avio_context_free(&io);
  }
};
struct FormatContextClose {
  void operator()(AVFormatContext* ctx) const { av().avformat_close_input(&ctx); }
};
struct CodecContextFree {
  void operator()(AVCodecContext* ctx) const { av().avcodec_free_context(&ctx); }
};
struct PacketFree {
  void operator()(AVPacket* pkt) const { av().av_packet_free(&pkt); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av().av_frame_free(&frame); }
};

std::string error_text(int averror) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av().av_strerror(averror, buf, sizeof buf);
  return buf;
}

// Process-wide FFmpeg settings, made once, at the first decode:
// - FFmpeg reports every damaged packet on stderr; damaged packets are an
//   expected, silently handled condition here, so the log level is lowered
//   to what signals a broken library;
// - no single allocation inside FFmpeg may pass kMaxFfmpegAllocation.  A
//   size field of a few bytes can otherwise claim gigabytes that FFmpeg
//   allocates and zeroes before reading finds the file too short (a 508-byte
//   WAV whose LIST chunk claims 2 GiB took 1.8 GB and ten seconds).  The
//   samples themselves live in our own vectors, not in FFmpeg's allocations.
void configure_ffmpeg() {
  static const bool configured = [] {
    av().av_log_set_level(AV_LOG_FATAL);
    av().av_max_alloc(kMaxFfmpegAllocation);
    return true;
  }();
  (void)configured;
}

// "input" plus the file's extension: enough for FFmpeg's extension hint and
// nothing more, so no demuxer ever sees the real path.  Extensions FFmpeg
// knows are short ASCII words; any other extension cannot match one, and is
// left out like a missing one.
std::string hint_name(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  const bool plain = ext.size() > 1 && std::all_of(ext.begin() + 1, ext.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  return plain ? "input" + ext : "input";
}

int first_audio_stream(const AVFormatContext& ctx) {
  for (unsigned i = 0; i < ctx.nb_streams; ++i) {
    if (ctx.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  }
  return -1;
}

bool stream_is_complete(const AVStream& st) {
  const AVCodecParameters& par = *st.codecpar;
  return par.codec_id != AV_CODEC_ID_NONE && par.sample_rate > 0 && par.ch_layout.nb_channels > 0;
}

// The container's declared length in seconds, 0 when it states none.
double declared_secs(const AVFormatContext& ctx, const AVStream& st) {
  if (st.duration > 0 && st.time_base.den > 0) return static_cast<double>(st.duration) * av_q2d(st.time_base);
  if (ctx.duration > 0) return static_cast<double>(ctx.duration) / AV_TIME_BASE;
  return 0.0;
}

inline float to_float(std::uint8_t v) { return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f); }
inline float to_float(std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
inline float to_float(std::int32_t v) { return static_cast<float>(v) * (1.0f / 2147483648.0f); }
inline float to_float(std::int64_t v) {
  return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
}
// A sample that is not finite (NaN or an infinity in a float file, or a
// double too large for f32) becomes 0: one such sample would otherwise make
// every measurement of the song NaN.
inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }
inline float to_float(float v) { return finite_or_zero(v); }
inline float to_float(double v) { return finite_or_zero(static_cast<float>(v)); }

// Appends the frame's samples: per sample group, the mean of its channels,
// its first and its second sample (the first again for one channel).
template <typename T, bool Planar>
void append_samples(const AVFrame& frame, int channels, AudioData& out) {
  const std::size_t n = static_cast<std::size_t>(frame.nb_samples);
  const std::size_t ch = static_cast<std::size_t>(channels);
  const std::size_t base = out.mono.size();
  out.mono.resize(base + n);
  out.left.resize(base + n);
  out.right.resize(base + n);
  float* mono = out.mono.data() + base;
  float* left = out.left.data() + base;
  float* right = out.right.data() + base;
  // Divided, not multiplied by a reciprocal: 1/3 or 1/6 in f32 is rounded,
  // and the product would differ from the mean in the last bit.
  const float divisor = static_cast<float>(channels);
  const std::size_t second = ch > 1 ? 1 : 0;
  auto sample = [&](std::size_t c, std::size_t i) -> float {
    if constexpr (Planar) {
      return to_float(reinterpret_cast<const T*>(frame.extended_data[c])[i]);
    } else {
      return to_float(reinterpret_cast<const T*>(frame.extended_data[0])[i * ch + c]);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const float first = sample(0, i);
    float sum = first;
    for (std::size_t c = 1; c < ch; ++c) sum += sample(c, i);
    mono[i] = sum / divisor;
    left[i] = first;
    right[i] = sample(second, i);
  }
}

// A frame in a sample format outside this list (none that a decoder of the
// accepted codecs produces) is skipped.
void append_frame(const AVFrame& frame, int channels, AudioData& out) {
  switch (static_cast<AVSampleFormat>(frame.format)) {
    case AV_SAMPLE_FMT_U8:
      append_samples<std::uint8_t, false>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_S16:
      append_samples<std::int16_t, false>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_S32:
      append_samples<std::int32_t, false>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_S64:
      append_samples<std::int64_t, false>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_FLT:
      append_samples<float, false>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_DBL:
      append_samples<double, false>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_U8P:
      append_samples<std::uint8_t, true>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_S16P:
      append_samples<std::int16_t, true>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_S32P:
      append_samples<std::int32_t, true>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_S64P:
      append_samples<std::int64_t, true>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_FLTP:
      append_samples<float, true>(frame, channels, out);
      return;
    case AV_SAMPLE_FMT_DBLP:
      append_samples<double, true>(frame, channels, out);
      return;
    default:
      return;
  }
}

// secs as h:mm:ss, rounded up to a whole second.
std::string clock_text(double secs) {
  const auto whole = static_cast<std::uint64_t>(std::ceil(std::max(secs, 0.0)));
  const std::uint64_t minutes = whole / 60 % 60;
  const std::uint64_t seconds = whole % 60;
  return std::to_string(whole / 3600) + (minutes < 10 ? ":0" : ":") + std::to_string(minutes) +
         (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
}

DecoderError too_long(double secs, bool estimated, std::uint32_t rate) {
  const double limit = static_cast<double>(max_decoded_frames(rate)) / rate;
  return DecoderError::decode("audio of " + std::string(estimated ? "about " : "") + clock_text(secs) +
                              " is longer than the limit of " + clock_text(limit) +
                              (rate > kFullLengthRate ? " at " + std::to_string(rate) + " Hz" : ""));
}

// Gathers decoded frames into AudioData.  The first frame fixes the rate and
// channel count and sizes the vectors from the declared duration.  Frames
// past max_decoded_frames are refused: the collector then holds nothing and
// is full.
class Collector {
 public:
  explicit Collector(double declared_secs) : declared_secs_(declared_secs) {}

  void add(const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    if (full_ || channels <= 0 || frame.sample_rate <= 0 || frame.nb_samples <= 0) return;
    const auto rate = static_cast<std::uint32_t>(frame.sample_rate);
    if (audio_.sample_rate == 0) {
      audio_.sample_rate = rate;
      audio_.channels = static_cast<std::uint32_t>(channels);
      reserve();
    } else if (rate != audio_.sample_rate) {
      return;
    }
    const std::size_t needed = audio_.mono.size() + static_cast<std::size_t>(frame.nb_samples);
    if (needed > max_decoded_frames(rate)) {
      full_secs_ = audio_.duration_secs();
      full_ = true;
      const std::uint32_t kept_rate = audio_.sample_rate;
      audio_ = AudioData();
      audio_.sample_rate = kept_rate;
      return;
    }
    if (needed > audio_.mono.capacity()) grow(needed);
    append_frame(frame, channels, audio_);
  }

  bool full() const { return full_; }
  // How much audio had been gathered when the collector filled up, seconds.
  double full_secs() const { return full_secs_; }
  std::uint32_t sample_rate() const { return audio_.sample_rate; }

  // The gathered audio, its vectors trimmed when the reservation was far
  // too generous.
  AudioData take() {
    for (auto* v : {&audio_.mono, &audio_.left, &audio_.right}) {
      if (v->capacity() - v->size() > v->size() / 8) v->shrink_to_fit();
    }
    return std::move(audio_);
  }

 private:
  // The vectors are sized once, from the declared duration (up to the
  // decoder's limit), so that a song of any allowed length is gathered
  // without a copy.  The reservation costs address space, not memory:
  // pages are only taken as the samples fill them, so a header that claims
  // too much costs little, and take() gives back what stayed unused.
  void reserve() {
    if (!(declared_secs_ > 0.0)) return;
    // Half a second of slack covers codec padding and estimated durations.
    const double wanted = std::ceil((declared_secs_ + 0.5) * audio_.sample_rate);
    const double limit = static_cast<double>(max_decoded_frames(audio_.sample_rate));
    reserve_all(static_cast<std::size_t>(std::min(wanted, limit)));
  }

  // A file longer than it declared (or declaring nothing) grows its vectors
  // by half again each time, within the limit, each new buffer advised to
  // take huge pages as the first one was.
  void grow(std::size_t needed) {
    const std::size_t limit = static_cast<std::size_t>(max_decoded_frames(audio_.sample_rate));
    const std::size_t capacity = audio_.mono.capacity();
    reserve_all(std::max(needed, std::min(limit, capacity + capacity / 2)));
  }

  // The reservation only saves copies: when memory is short the vectors
  // keep what they hold and grow as far as the samples really need.
  void reserve_all(std::size_t frames) {
    try {
      for (auto* v : {&audio_.mono, &audio_.left, &audio_.right}) {
        v->reserve(frames);
        platform::advise_huge_pages(*v);
      }
    } catch (const std::bad_alloc&) {
    }
  }

  double declared_secs_;
  AudioData audio_;
  bool full_ = false;
  double full_secs_ = 0.0;
};

// Takes every frame the decoder has ready.  A decoding error ends the drain:
// the damaged packet loses its samples and decoding goes on.
void drain(AVCodecContext& codec, AVFrame& frame, Collector& out) {
  while (av().avcodec_receive_frame(&codec, &frame) == 0) {
    out.add(frame);
    av().av_frame_unref(&frame);
  }
}

// The container of an open file, read through our own I/O on the file's
// descriptor (which must outlive it).  format is declared after io, so it
// closes before the I/O context beneath it is freed.
struct Input {
  std::unique_ptr<AVIOContext, IoContextFree> io;
  std::unique_ptr<AVFormatContext, FormatContextClose> format;
};

// Opens the container of file for reading, with only the whitelisted
// formats and no protocol at all, so a file cannot make the demuxer open
// another.
std::expected<Input, DecoderError> open_input(platform::UniqueFd& file, const std::filesystem::path& path) {
  auto* buffer = static_cast<unsigned char*>(av().av_malloc(kIoBufferSize));
  if (buffer == nullptr) return std::unexpected(DecoderError::decode("out of memory"));
  Input input;
  input.io.reset(av().avio_alloc_context(buffer, kIoBufferSize, 0, &file, read_file, nullptr, seek_file));
  if (!input.io) {
    av().av_free(buffer);
    return std::unexpected(DecoderError::decode("out of memory"));
  }

  AVFormatContext* raw = av().avformat_alloc_context();
  if (raw == nullptr) return std::unexpected(DecoderError::decode("out of memory"));
  raw->pb = input.io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuse_nested_open;
  raw->format_whitelist = av().av_strdup(kFormatWhitelist);
  raw->protocol_whitelist = av().av_strdup("");  // an empty list admits no protocol at all
  if (raw->format_whitelist == nullptr || raw->protocol_whitelist == nullptr) {
    av().avformat_free_context(raw);
    return std::unexpected(DecoderError::decode("out of memory"));
  }
  // On failure avformat_open_input frees the context itself.
  if (av().avformat_open_input(&raw, hint_name(path).c_str(), nullptr, nullptr) < 0) {
    return std::unexpected(DecoderError::unsupported());
  }
  input.format.reset(raw);
  return input;
}

// The index of the audio stream to decode; every other stream is discarded.
std::expected<int, DecoderError> choose_audio_stream(AVFormatContext& format) {
  // Most containers state the track's parameters in their header; raw ADTS
  // and the like need a look at the first packets.
  int index = first_audio_stream(format);
  if (index < 0 || !stream_is_complete(*format.streams[index])) {
    av().avformat_find_stream_info(&format, nullptr);
    index = first_audio_stream(format);
  }
  if (index < 0 || !stream_is_complete(*format.streams[index])) {
    return std::unexpected(DecoderError::unsupported());
  }
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    if (static_cast<int>(i) != index) format.streams[i]->discard = AVDISCARD_ALL;
  }
  return index;
}

// The decoder of the stream's codec, opened on one thread.
std::expected<std::unique_ptr<AVCodecContext, CodecContextFree>, DecoderError> open_decoder(const AVStream& stream) {
  const AVCodec* codec_impl = av().avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec_impl == nullptr) {
    return std::unexpected(
        DecoderError::decode(std::string("no decoder for codec ") + av().avcodec_get_name(stream.codecpar->codec_id)));
  }
  std::unique_ptr<AVCodecContext, CodecContextFree> codec(av().avcodec_alloc_context3(codec_impl));
  if (!codec) return std::unexpected(DecoderError::decode("out of memory"));
  if (const int err = av().avcodec_parameters_to_context(codec.get(), stream.codecpar); err < 0) {
    return std::unexpected(DecoderError::decode(error_text(err)));
  }
  codec->pkt_timebase = stream.time_base;
  codec->thread_count = 1;  // the caller owns the worker budget
  if (const int err = av().avcodec_open2(codec.get(), codec_impl, nullptr); err < 0) {
    return std::unexpected(DecoderError::decode(error_text(err)));
  }
  return codec;
}

// Decodes the stream's packets into collector until the file ends or the
// collector is full, then flushes the decoder unless it is full.
std::expected<void, DecoderError> decode_packets(AVFormatContext& format, int index, AVCodecContext& codec,
                                                 Collector& collector) {
  std::unique_ptr<AVPacket, PacketFree> packet(av().av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av().av_frame_alloc());
  if (!packet || !frame) return std::unexpected(DecoderError::decode("out of memory"));
  // Any read error, the end of the file included, ends the stream quietly.
  while (!collector.full() && av().av_read_frame(&format, packet.get()) >= 0) {
    if (packet->stream_index == index) {
      int sent = av().avcodec_send_packet(&codec, packet.get());
      if (sent == AVERROR(EAGAIN)) {
        drain(codec, *frame, collector);
        sent = av().avcodec_send_packet(&codec, packet.get());
      }
      // A packet the decoder rejects is skipped.
      if (sent >= 0) drain(codec, *frame, collector);
    }
    av().av_packet_unref(packet.get());
  }
  if (!collector.full() && av().avcodec_send_packet(&codec, nullptr) >= 0) drain(codec, *frame, collector);
  return {};
}

std::expected<AudioData, DecoderError> decode_whole_file(const std::filesystem::path& path) {
  auto opened = platform::open_regular_file(path);
  if (!opened) return std::unexpected(DecoderError::open(opened.error()));
  platform::UniqueFd& file = *opened;
  auto input = open_input(file, path);
  if (!input) return std::unexpected(input.error());
  AVFormatContext& format = *input->format;
  const auto index = choose_audio_stream(format);
  if (!index) return std::unexpected(index.error());
  AVStream& stream = *format.streams[*index];

  // A length the container states is refused before anything is decoded;
  // one estimated from the bit rate may be far off either way, so such a
  // file is measured by decoding instead.
  const double declared = declared_secs(format, stream);
  const auto rate = static_cast<std::uint32_t>(stream.codecpar->sample_rate);
  if (format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
      declared * rate > static_cast<double>(max_decoded_frames(rate))) {
    return std::unexpected(too_long(declared, false, rate));
  }

  auto codec = open_decoder(stream);
  if (!codec) return std::unexpected(codec.error());
  Collector collector(declared);
  if (auto decoded = decode_packets(format, *index, **codec, collector); !decoded) {
    return std::unexpected(decoded.error());
  }
  if (collector.full()) {
    // The whole file holds about as much more audio as it has bytes more.
    const std::int64_t read = av().avio_seek(format.pb, 0, SEEK_CUR);  // avio_tell
    const std::int64_t size = av().avio_size(format.pb);
    const double share = read > 0 && size > read ? static_cast<double>(size) / static_cast<double>(read) : 1.0;
    return std::unexpected(too_long(collector.full_secs() * share, true, collector.sample_rate()));
  }

  AudioData audio = collector.take();
  if (audio.mono.empty()) return std::unexpected(DecoderError::decode("no audio samples decoded"));
  return audio;
}

}  // namespace

std::uint64_t max_decoded_frames(std::uint32_t sample_rate) {
  return static_cast<std::uint64_t>(kMaxDecodedSecs) * std::min(sample_rate, kFullLengthRate);
}

std::expected<AudioData, DecoderError> decode_file(const std::filesystem::path& path) {
  if (const auto library = ffmpeg_library(); !library) return std::unexpected(DecoderError::decode(library.error()));
  configure_ffmpeg();
  // Hours of audio (a recorded mix) can outgrow the machine's memory; that
  // is the caller's error to show, not the end of the program.
  try {
    return decode_whole_file(path);
  } catch (const std::bad_alloc&) {
    return std::unexpected(DecoderError::decode("out of memory"));
  }
}

}  // namespace decoder
}  // namespace engine
