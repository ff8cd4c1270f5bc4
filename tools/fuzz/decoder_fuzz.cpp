// Fuzz target: the audio decoder, with its demuxer whitelist and its refusal
// of nested opens as the application runs it.  The input is handed over as
// a file (a memory file named through /proc/self/fd), as the decoder reads
// only files.  Any input must give either an error value or audio that keeps
// AudioData's promises.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "engine/analysis/decoder.h"
#include "tools/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int file = ::memfd_create("decoder-input", MFD_CLOEXEC);
  if (file < 0 || ::ftruncate(file, 0) != 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) {
    fuzz::broken("the input can be handed over as a file");
  }
  const auto audio = engine::decoder::decode_file("/proc/self/fd/" + std::to_string(file));
  if (!audio) {
    if (audio.error().text().empty()) fuzz::broken("a decoder error has a text");
    return 0;
  }
  if (audio->mono.empty()) fuzz::broken("decoded audio holds at least one frame");
  if (audio->left.size() != audio->mono.size() || audio->right.size() != audio->mono.size()) {
    fuzz::broken("mono, left and right have one length");
  }
  if (audio->sample_rate == 0 || audio->channels == 0) fuzz::broken("rate and channel count are positive");
  return 0;
}
