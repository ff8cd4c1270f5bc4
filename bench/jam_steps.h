// What the jam benchmarks do in the real program's window as a user does
// it: the window started and its first-start cards closed, generated songs
// imported, and the page scripts that wait, move between tabs, pick two
// songs and load a cassette.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "tests/desktop/shell/window/harness.h"

namespace bench {

// A page script's prelude.  `until(found, what, ms = 60000)` polls `found`
// every 5 ms and throws, after ms, what it waited for and where the jam
// wizard stood; `button(text)` is the button whose trimmed text is `text`;
// `goTo(hash)` sets the location hash and resolves once the page has
// handled the change (one change at a time: a second one queued behind the
// first would start the jam anew after the first picks).
extern const char* const kPageSteps;

// A page script, after kPageSteps: a fresh Jam tab by way of the Vault, the
// songs whose ids are `args` picked in turn, "Load a vibe →" and the
// cassette Luna selected.  "Make the jam →" is the click left to make.
extern const char* const kPickSongsAndLuna;

// Starts `harness` on the program named by CORVANE_APP (else `app`), waits
// for the page's bridge and closes the first-start cards as a user closes
// them.  Answers what kept the window from starting, if anything.
std::expected<void, std::string> start_window(shell_test::Harness& harness, const std::string& app,
                                              const std::string& log_name);

struct GeneratedSong {
  const char* name;  // the file's name in ~/Music, without ".mp3"
  double bpm;
  int tonic;  // pitch class, 0 = C
};

struct ImportedSong {
  std::string id;  // the library's id, as the page's song list holds it
  std::filesystem::path path;
};

// Generates `song`, `seconds` long (seeded by its tempo), encodes it as MP3
// at 192 kbit/s into the harness's ~/Music and imports it with quick_import
// from the page.  Answers the imported song, or the problem.
std::expected<ImportedSong, std::string> import_generated_song(shell_test::Harness& harness, const GeneratedSong& song,
                                                               double seconds);

}  // namespace bench
