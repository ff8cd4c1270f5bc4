// The FFmpeg functions the decoder calls, looked up in FFmpeg's shared
// libraries the first time a file is decoded instead of being linked: linked,
// they and the ninety libraries they pull in (every codec's own library, the
// hardware layers) are loaded and bound before main, which cost the window's
// start about a tenth of its time.  The libraries are the ones of the headers
// the program was built with (their major versions name them).
#pragma once

#include <expected>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace engine::decoder {

// One pointer per function, named and typed as FFmpeg's own.
struct FfmpegLibrary {
  decltype(&::av_free) av_free;
  decltype(&::av_freep) av_freep;
  decltype(&::av_frame_alloc) av_frame_alloc;
  decltype(&::av_frame_free) av_frame_free;
  decltype(&::av_frame_unref) av_frame_unref;
  decltype(&::av_log_set_level) av_log_set_level;
  decltype(&::av_malloc) av_malloc;
  decltype(&::av_max_alloc) av_max_alloc;
  decltype(&::av_strdup) av_strdup;
  decltype(&::av_strerror) av_strerror;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
  decltype(&::avcodec_find_decoder) avcodec_find_decoder;
  decltype(&::avcodec_free_context) avcodec_free_context;
  decltype(&::avcodec_get_name) avcodec_get_name;
  decltype(&::avcodec_open2) avcodec_open2;
  decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame;
  decltype(&::avcodec_send_packet) avcodec_send_packet;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::av_read_frame) av_read_frame;
  decltype(&::avformat_alloc_context) avformat_alloc_context;
  decltype(&::avformat_close_input) avformat_close_input;
  decltype(&::avformat_find_stream_info) avformat_find_stream_info;
  decltype(&::avformat_free_context) avformat_free_context;
  decltype(&::avformat_open_input) avformat_open_input;
  decltype(&::avio_alloc_context) avio_alloc_context;
  decltype(&::avio_context_free) avio_context_free;
  decltype(&::avio_seek) avio_seek;  // also what FFmpeg's inline avio_tell calls
  decltype(&::avio_size) avio_size;
};

// The functions, from libavutil, libavcodec and libavformat loaded on the
// first call that succeeds; the libraries then stay loaded until the process
// ends.  A failed load (a missing library or function, or too little memory
// to map them) is tried again by the next call.  Error: "cannot load FFmpeg:
// " and the loader's reason.  Any thread; concurrent calls load once.
std::expected<const FfmpegLibrary*, std::string> ffmpeg_library();

}  // namespace engine::decoder
