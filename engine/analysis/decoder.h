// The audio decoder: a whole file, in any container and codec the analysis
// accepts, becomes one AudioData at the file's own sample rate.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "engine/analysis/audio_data.h"
#include "platform/error.h"

namespace engine {

// Why a file could not be decoded.  A plain value; text() is what reaches
// the user:
//   Open        "failed to open file: {}"   with the operating system's text
//   Unsupported "unsupported format or no audio tracks found"
//   Decode      "decode error: {}"          with the cause
enum class DecoderErrorKind { Open, Unsupported, Decode };

// The fixed text of kind with detail in it (platform::Error's text()).
std::string error_text(DecoderErrorKind kind, const std::string& detail);

class DecoderError : public platform::Error<DecoderErrorKind> {
 public:
  using Error::Error;

  // os_error_text: the system's description, e.g. "No such file or directory".
  static DecoderError open(std::string os_error_text) { return {Kind::Open, std::move(os_error_text)}; }
  static DecoderError unsupported() { return {Kind::Unsupported, {}}; }
  static DecoderError decode(std::string text) { return {Kind::Decode, std::move(text)}; }
};

namespace decoder {

// The longest audio decoded: two hours, at rates up to kFullLengthRate.  A
// file at a higher rate gets as many frames (an hour at 96 kHz), so that no
// file holds more than 345,600,000 frames: 4.1 GB as AudioData's three
// channels, twice the working memory a session render may take.  Two hours
// covers any song and the recorded DJ sets that profiles are learnt from.
inline constexpr double kMaxDecodedSecs = 2.0 * 3600.0;
inline constexpr std::uint32_t kFullLengthRate = 48000;

// The longest audio decode_file takes at sample_rate Hz, in frames:
// kMaxDecodedSecs × min(sample_rate, kFullLengthRate).
std::uint64_t max_decoded_frames(std::uint32_t sample_rate);

// Decodes the whole file at path.  Accepted containers: WAV, the MP4 family
// (mp4, m4a, m4b, m4p, m4r, m4v, mov), ADTS AAC, MPEG audio layers I-III,
// FLAC, Matroska/WebM and Ogg, with whatever codec FFmpeg decodes in them
// (PCM, A-law, µ-law, ADPCM, AAC, MP3, FLAC, Vorbis, Opus...).  Content
// decides the container; the file extension is only a hint.  Nothing but
// the file itself is ever read: playlists, concat scripts and external
// references are refused, never followed.
//
// The first audio track is decoded, whatever tracks come before it.  Each
// decoded frame is mixed by its own channel count: mono = mean of the
// frame's channels, left = channel 0, right = channel 1 (channel 0 again for
// a one-channel frame).  sample_rate and channels are those of the first
// decoded frame; a later frame at another rate (a stream whose configuration
// changes midway) is skipped like a damaged packet.  Frames always hold whole
// sample groups, so there is never a partial trailing group.  A sample that
// is not finite (NaN or an infinity in a float file) is taken as 0, so that
// every measurement of the song stays finite.
//
// Only a regular file is read (links followed): the path is opened without
// blocking and a folder, FIFO, socket or device (/dev/zero, /dev/stdin)
// fails at once with Open "not a regular file" instead of hanging the
// caller or reading for ever.
//
// Errors:
//   Open        the file cannot be opened (missing, no permission...) or is
//               not a regular file;
//   Unsupported no whitelisted container recognises the content (an empty
//               file, text, a playlist), there is no audio track, or the
//               track states no sample rate or no channels;
//   Decode      no decoder for the codec ("no decoder for codec {name}"
//               or FFmpeg's text), no frame decoded ("no audio samples
//               decoded"), the samples outgrow memory ("out of memory"), or
//               the audio is longer than max_decoded_frames: "audio of
//               {length} is longer than the limit of {limit}", lengths as
//               h:mm:ss (the audio's rounded up), the limit followed by
//               " at {rate} Hz" above kFullLengthRate.  A length the
//               container states is refused before anything is decoded;
//               otherwise decoding stops at the limit, its samples are
//               dropped, and the length is estimated from how far into the
//               file the limit lay ("audio of about 13:30:00 ...").
// Damaged packets are skipped silently; a read error midway ends decoding
// with the samples gathered so far.  On success mono, left and right have
// the same length, at least 1.
//
// Pure apart from the file read; runs on the caller's thread with a single
// decoding thread.  Safe to call from several threads at once.
std::expected<AudioData, DecoderError> decode_file(const std::filesystem::path& path);

}  // namespace decoder
}  // namespace engine
