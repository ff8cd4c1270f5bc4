// The offline render of a session to a 16-bit PCM WAV file, in one pass:
// every unmuted track is built in a buffer of its own from its blocks (each
// block's cut decoded through the AudioSource, resampled to the session's
// rate by linear interpolation, cleaned at its edges by the clip
// extractor, scaled by its gain and linear fades and placed at its start),
// the track's effects run on it, it is panned into the master mix with a
// constant-power law that never silences a side, the master effects run,
// and the clamped mix is written.
//
// Frames: F = ceil(duration_secs × sample_rate), at least 1 (a NaN or
// negative length renders one frame of silence); channels 0 renders one.
// A block of length 0 or less, or on a muted track, is never decoded; solo
// is not read.  A clip is cut at the end of the render, not at the block's
// length.  A block asking for a time stretch other than 1 or a pitch shift
// other than 0 renders unchanged, with the line
//   "[render] block {id} requests time_stretch={t} pitch_shift={p} but v0.2.0 ignores both"
// on diagnostics.
//
// Thread rules: caller's thread; blocks on the decoder and the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iostream>
#include <vector>

#include "session/audio_source.h"
#include "session/error.h"
#include "session/model.h"

namespace session::render {

// What a render wrote.
struct RenderResult {
  std::filesystem::path path;  // the output path as passed
  double duration_secs = 0.0;  // the session's duration_secs as stored
  std::uint32_t sample_rate = 0;
  float peak = 0.0f;  // largest |sample| after clamping, 0 … 1
  std::uint16_t channels = 0;
};

// The limits of a render, so that a session file cannot ask for buffers
// that no machine holds: each is checked before anything is decoded or
// allocated.
inline constexpr std::uint32_t kMinSampleRate = 8000;    // Hz
inline constexpr std::uint32_t kMaxSampleRate = 384000;  // Hz
inline constexpr std::uint16_t kMaxChannels = 8;
inline constexpr double kMaxDurationSecs = 3600.0;
// The most working memory a render may take.  A render holds about three
// buffers of its full length in 32-bit samples (the master, one track and
// a clip or an effect's copy), so this bounds channels × frames × 12 bytes:
// 31 minutes in stereo at 48 kHz, under 4 minutes at 384 kHz.
inline constexpr std::uint64_t kMaxWorkingBytes = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kBuffersHeld = 3;

// The cuts the render asks its source for, in the order it asks: the
// sources of the blocks of unmuted tracks whose duration_secs is above 0.
std::vector<SourceRange> decoded_cuts(const LyricSession& session);

// Renders session into a WAV file at out_path (C channels, the session's
// sample rate), creating its missing parent folders.  Decoding and mixing
// come first, so a failure there leaves out_path as it was; the file is
// then written to a temporary name beside out_path and renamed over it, so
// an older file there stays whole until the new one is complete (a link at
// out_path is replaced, not followed).  Samples are written as trunc(x ×
// 32767) of the mix clamped to −1 … 1 (a NaN as 0).  Errors:
//   InvalidSession "sample rate {sr} Hz is outside 8000 to 384000 Hz",
//     "{C} channels are more than 8",
//     "duration_secs {d} is longer than the longest render, 3600 s",
//     "{C} channels of {F} frames are more than a 16-bit WAV file holds",
//     "{C} channels of {F} frames need {M} MiB to render, more than the
//     limit of 2048 MiB";
//   the source's error for the first block that fails (later blocks are
//     not tried);
//   Io when the output folder cannot be created;
//   AudioEncode with the WAV writer's text.
std::expected<RenderResult, SessionError> render(const LyricSession& session, const AudioSource& source,
                                                 const std::filesystem::path& out_path,
                                                 std::ostream& diagnostics = std::cerr);

}  // namespace session::render
