/*
 * Drives the program's window through page scripts run by the harness. A caller starts the window
 * first, imports songs through its page, then hands the returned ids as `args` to the picking
 * script, which must follow the step helpers in the same script because it calls them. The
 * failures checked for here come back as error text that names the step.
 */
#include "bench/jam_steps.h"

#include <chrono>

#include "tests/support/songs.h"

namespace bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell_test::Json;

// `until` tests `found` before its first sleep and does not await it, so `found` must be
// synchronous: a promise would count as true at once. `goTo` returns early on an unchanged hash,
// since no hashchange event would fire and its promise would never resolve.
const char* const kPageSteps = R"JS(
  const until = async (found, what, ms = 60000) => {
    for (const end = Date.now() + ms; !found(); ) {
      if (Date.now() > end) {
        const step = document.querySelector('[data-screen=jam]')?.dataset.step;
        throw `timed out waiting for ${what} (step ${step}, heading "${document.querySelector('h1')?.textContent}")`;
      }
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const goTo = (hash) =>
    new Promise((resolve) => {
      if (location.hash === `#${hash}`) return resolve();
      window.addEventListener('hashchange', () => resolve(), { once: true });
      location.hash = hash;
    });
)JS";

// Needs at least two ids, because the wait for the song list looks for `args[1]`. Going through
// the Vault first makes the move to the jam hash a real change even when the Jam tab is already
// open.
const char* const kPickSongsAndLuna = R"JS(
  await goTo('vault');
  await until(() => document.querySelector('[data-screen=vault]'), 'the Vault');
  await goTo('jam');
  await until(() => document.querySelector(`[data-screen=jam][data-step='1'] [data-song='${args[1]}']`), 'the song list');
  for (const id of args) {
    document.querySelector(`[data-song='${id}']`).click();
    await until(() => document.querySelector(`[data-song='${id}'].picked`), `song ${id} picked`);
  }
  button('Load a vibe →').click();
  await until(() => document.querySelector('[data-cassette=luna]'), 'the cassettes');
  document.querySelector('[data-cassette=luna]').click();
  await until(() => document.querySelector('[data-cassette=luna].sel'), 'Luna selected');
)JS";

std::expected<void, std::string> start_window(shell_test::Harness& harness, const std::string& app,
                                              const std::string& log_name) {
  harness.start("CORVANE_APP", app, log_name);
  if (!harness.skip_reason.empty() || !harness.failure.empty()) {
    return std::unexpected("cannot start the window: " + harness.skip_reason + harness.failure);
  }
  if (!harness.wait_for("document.body && document.body.dataset.bridge === 'ready'", 30s)) {
    return std::unexpected("the page never loaded");
  }
  // Each card gets up to 100 tries 50 ms apart, about 5 s; one that never shows is passed over and
  // the script still returns true.
  const Json closed = harness.page(R"JS(
    for (const [overlay, text] of [['announcement', 'Dismiss'], ['welcome', 'I’ll look around first']]) {
      for (let i = 0; i < 100; i += 1) {
        const b = [...document.querySelectorAll(`[data-overlay=${overlay}] button`)].find((x) => x.textContent.trim() === text);
        if (b) { b.click(); break; }
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    return true;
  )JS");
  if (!closed.contains("ok")) return std::unexpected("the first-start cards: " + closed.dump());
  return {};
}

std::expected<ImportedSong, std::string> import_generated_song(shell_test::Harness& harness, const GeneratedSong& song,
                                                               double seconds) {
  testsupport::SongSpec spec;
  spec.bpm = song.bpm;
  spec.tonic = song.tonic;
  spec.seconds = seconds;
  // The fraction is dropped, so tempos of 124.0 and 124.5 both give seed 124.
  spec.seed = static_cast<std::uint32_t>(song.bpm);
  const fs::path wav = harness.home / "private" / (std::string(song.name) + ".wav");
  testsupport::write_float_wav(wav, testsupport::make_song(spec));
  fs::create_directories(harness.home / "Music");
  const fs::path mp3 = harness.home / "Music" / (std::string(song.name) + ".mp3");
  if (!testsupport::ffmpeg_encode(wav, mp3, {"-codec:a", "libmp3lame", "-b:a", "192k"})) {
    return std::unexpected(std::string("cannot encode ") + song.name);
  }
  const Json imported =
      harness.page("return await corvane.invoke('quick_import', {path: args[0]});", Json::array({mp3.string()}));
  if (!imported.contains("ok")) return std::unexpected("import failed: " + imported.dump());
  // The numeric id becomes text, 7 to "7", to fit the data-song selectors.
  return ImportedSong{std::to_string(imported["ok"]["song_id"].get<long long>()), mp3};
}

}  // namespace bench
