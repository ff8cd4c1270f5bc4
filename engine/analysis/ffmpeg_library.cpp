#include "engine/analysis/ffmpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace engine::decoder {
namespace {

// Opens the library of that name and major version, with its functions
// bound at once so that a missing one fails here, not in the middle of a
// decode.  Never closed: the functions are used for the rest of the run.
void* open_library(const char* name, int major, std::string& error) {
  const std::string file = std::string(name) + ".so." + std::to_string(major);
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error.empty()) error = ::dlerror();
  return handle;
}

// Sets `function` to the symbol `name` of `handle`; on failure records the
// first error.
template <typename F>
void bind(void* handle, const char* name, F& function, std::string& error) {
  function = nullptr;
  if (handle != nullptr) function = reinterpret_cast<F>(::dlsym(handle, name));
  if (function == nullptr && error.empty()) error = handle ? std::string(name) + " not found" : "no library";
}

std::expected<FfmpegLibrary, std::string> load() {
  std::string error;
  void* util = open_library("libavutil", LIBAVUTIL_VERSION_MAJOR, error);
  void* codec = open_library("libavcodec", LIBAVCODEC_VERSION_MAJOR, error);
  void* format = open_library("libavformat", LIBAVFORMAT_VERSION_MAJOR, error);
  FfmpegLibrary f{};
#define CORVANE_BIND(handle, name) bind(handle, #name, f.name, error)
  CORVANE_BIND(util, av_free);
  CORVANE_BIND(util, av_freep);
  CORVANE_BIND(util, av_frame_alloc);
  CORVANE_BIND(util, av_frame_free);
  CORVANE_BIND(util, av_frame_unref);
  CORVANE_BIND(util, av_log_set_level);
  CORVANE_BIND(util, av_malloc);
  CORVANE_BIND(util, av_max_alloc);
  CORVANE_BIND(util, av_strdup);
  CORVANE_BIND(util, av_strerror);
  CORVANE_BIND(codec, avcodec_alloc_context3);
  CORVANE_BIND(codec, avcodec_find_decoder);
  CORVANE_BIND(codec, avcodec_free_context);
  CORVANE_BIND(codec, avcodec_get_name);
  CORVANE_BIND(codec, avcodec_open2);
  CORVANE_BIND(codec, avcodec_parameters_to_context);
  CORVANE_BIND(codec, avcodec_receive_frame);
  CORVANE_BIND(codec, avcodec_send_packet);
  CORVANE_BIND(codec, av_packet_alloc);
  CORVANE_BIND(codec, av_packet_free);
  CORVANE_BIND(codec, av_packet_unref);
  CORVANE_BIND(format, av_read_frame);
  CORVANE_BIND(format, avformat_alloc_context);
  CORVANE_BIND(format, avformat_close_input);
  CORVANE_BIND(format, avformat_find_stream_info);
  CORVANE_BIND(format, avformat_free_context);
  CORVANE_BIND(format, avformat_open_input);
  CORVANE_BIND(format, avio_alloc_context);
  CORVANE_BIND(format, avio_context_free);
  CORVANE_BIND(format, avio_seek);
  CORVANE_BIND(format, avio_size);
#undef CORVANE_BIND
  if (!error.empty()) return std::unexpected("cannot load FFmpeg: " + error);
  return f;
}

}  // namespace

std::expected<const FfmpegLibrary*, std::string> ffmpeg_library() {
  // Once loaded, every call takes the table without the lock: the decoder
  // asks for it at each FFmpeg call.
  static std::atomic<const FfmpegLibrary*> ready{nullptr};
  static std::mutex loading;
  static std::optional<FfmpegLibrary> table;
  if (const FfmpegLibrary* f = ready.load(std::memory_order_acquire)) return f;
  std::lock_guard<std::mutex> lock(loading);
  if (!table) {
    auto loaded = load();
    if (!loaded) return std::unexpected(loaded.error());
    table = *loaded;
    ready.store(&*table, std::memory_order_release);
  }
  return &*table;
}

}  // namespace engine::decoder
