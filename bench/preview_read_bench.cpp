// The jam's preview as the page gets it: a 6.7 MB WAV (38 s of 16-bit
// stereo at 44.1 kHz) read through the page's bridge into a playable blob,
// in the real window (the shell with its test command table, under a
// private X server and WebDriver).  Prints the median and the range of
// seven reads, each from the page's call to the blob's URL; the first,
// cold read is left out.  Run by hand: corvane-shell-test-app beside this
// program, or named by CORVANE_SHELL_TEST_APP.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/wav.h"
#include "tests/desktop/shell/window/harness.h"
#include "tests/support/songs.h"

int main() {
  shell_test::Harness harness;
  harness.start("CORVANE_SHELL_TEST_APP", "../tests/corvane-shell-test-app", "preview-read-bench");
  if (!harness.skip_reason.empty() || !harness.failure.empty()) {
    std::fprintf(stderr, "cannot start the window: %s%s\n", harness.skip_reason.c_str(), harness.failure.c_str());
    return 1;
  }
  if (!harness.wait_for("document.body && document.body.dataset.bridge === 'ready'")) {
    std::fprintf(stderr, "the page never loaded\n");
    return 1;
  }
  testsupport::SongSpec spec;
  spec.seconds = 38.0;
  const testsupport::Stereo song = testsupport::make_song(spec);
  std::vector<std::int16_t> interleaved;
  for (std::size_t i = 0; i < song.frames(); ++i) {
    for (float v : {song.left[i], song.right[i]}) interleaved.push_back(static_cast<std::int16_t>(v * 32000.0f));
  }
  const std::filesystem::path wav = harness.downloads / "preview.wav";
  if (!platform::write_wav(wav, 2, song.sample_rate, std::span<const std::int16_t>(interleaved))) return 1;

  const shell_test::Json times = harness.page(R"(
    const times = [];
    for (let i = 0; i < 8; i += 1) {
      const start = performance.now();
      const bytes = await corvane.readFile(args[0]);
      const url = URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'}));
      times.push(performance.now() - start);
      if (bytes.length !== args[1]) throw 'read ' + bytes.length + ' bytes';
      URL.revokeObjectURL(url);
    }
    return times.slice(1);
  )",
                                              shell_test::Json::array({wav.string(), std::filesystem::file_size(wav)}));
  if (!times.contains("ok")) {
    std::fprintf(stderr, "%s\n", times.dump().c_str());
    return 1;
  }
  std::vector<double> ms = times["ok"].get<std::vector<double>>();
  std::sort(ms.begin(), ms.end());
  std::printf("preview read (%.1f MB WAV -> blob URL): median %.1f ms, %.1f to %.1f ms over %zu reads\n",
              static_cast<double>(std::filesystem::file_size(wav)) / 1e6, ms[ms.size() / 2], ms.front(), ms.back(),
              ms.size());
  return 0;
}
