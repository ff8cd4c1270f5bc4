// Fuzz target: the audio decoder, with its demuxer whitelist and its refusal
// of nested opens as the application runs it.  Any input must give either
// an error value or audio that keeps AudioData's promises.
#include "engine/analysis/decoder.h"
#include "tools/fuzz/fuzz_input.h"

int main(int argc, char** argv) {
  return fuzz::run_each(argc, argv, [](const char* path) {
    const auto audio = engine::decoder::decode_file(path);
    if (!audio) {
      if (audio.error().text().empty()) fuzz::broken("a decoder error has a text");
      return;
    }
    if (audio->mono.empty()) fuzz::broken("decoded audio holds at least one frame");
    if (audio->left.size() != audio->mono.size() || audio->right.size() != audio->mono.size()) {
      fuzz::broken("mono, left and right have one length");
    }
    if (audio->sample_rate == 0 || audio->channels == 0) fuzz::broken("rate and channel count are positive");
  });
}
