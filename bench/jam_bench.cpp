// The jam as a user makes it, in the real program's window (`corvane` under
// a private X server and WebDriver, with private HOME and XDG folders): two
// 4-minute songs (generated, MP3 at 192 kbit/s) imported once, then jam
// after jam of the same two songs with the cassette Luna.  Each jam is
// timed from the click on "Make the jam →" to the deck's preview playing:
// the deck shows, its play button is clicked at once, and the clock stops
// at the audio element's "playing" event.  After each jam the preview plays
// for a second and is paused, and the resident memory of the window's web
// process is read (VmRSS, half a second later).
//
// Then the jam's commands are timed one by one from the page, three times
// over: both analyses in turn and at once, the crossfade, the preview file
// and its read into a blob, the two slot-data requests and the shared word.
//
// Prints every jam (time, web process memory), the median time of the first
// ten jams, and the web process's growth from the second jam to the last.
//
//   jam_bench [jams]       twenty jams by default
//   CORVANE_APP=<program>  the program to run (else the build's corvane)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/web_process.h"
#include "tests/desktop/shell/window/harness.h"
#include "tests/support/songs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell_test::Json;

constexpr double kSongSeconds = 240.0;
constexpr int kTimedJams = 10;

// The resident memory in MB of the web process under ancestor (the
// driver, whose child is the program), or a negative number.
double web_process_mb(pid_t ancestor) {
  const std::vector<pid_t> pids = bench::web_processes(ancestor);
  return pids.empty() ? -1.0 : bench::resident_mb(pids.front());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Makes one jam of the songs `ids` from a fresh Jam tab and plays it:
// answers {ms, error} with the time from the click to the preview playing.
constexpr const char* kJam = R"JS(
  // Waits for `found`; a wait that times out says what it waited for and
  // where the wizard stood.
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
  // One hash change at a time, each handled by the page before the next:
  // a second change queued behind the first would start the jam anew after
  // the first picks.
  const goTo = (hash) =>
    new Promise((resolve) => {
      if (location.hash === `#${hash}`) return resolve();
      window.addEventListener('hashchange', () => resolve(), { once: true });
      location.hash = hash;
    });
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
  const start = performance.now();
  button('Make the jam →').click();
  await until(() => document.querySelector('.origin-deck audio[src^="blob:"], .error-panel'), 'the deck');
  if (document.querySelector('.error-panel')) throw document.querySelector('.error-panel pre').textContent;
  const deck = performance.now() - start;
  const audio = document.querySelector('.origin-deck audio');
  const playing = new Promise((r) => audio.addEventListener('playing', r, { once: true }));
  document.querySelector('.play-btn').click();
  await Promise.race([playing, new Promise((_, fail) => setTimeout(() => fail('never played'), 30000))]);
  const ms = performance.now() - start;
  await new Promise((r) => setTimeout(r, 1000));
  document.querySelector('.play-btn').click();
  return { ms, deck };
)JS";

// Each of the jam's commands timed from the page; answers their times in ms.
constexpr const char* kSteps = R"JS(
  const time = async (work) => {
    const start = performance.now();
    await work();
    return performance.now() - start;
  };
  const [a, b] = args;
  const row = {};
  row.analyze_a = await time(() => corvane.invoke('analyze_song', { path: a.path, slot: 'a' }));
  row.analyze_b = await time(() => corvane.invoke('analyze_song', { path: b.path, slot: 'b' }));
  row.analyze_both = await time(() => Promise.all([
    corvane.invoke('analyze_song', { path: a.path, slot: 'a' }),
    corvane.invoke('analyze_song', { path: b.path, slot: 'b' }),
  ]));
  row.crossfade = await time(() => corvane.invoke('generate_crossfade', {
    options: { duration_secs: 8, curve: 'equal-power', dj_style: 'smooth', beat_align: true } }));
  let preview;
  row.preview = await time(async () => (preview = await corvane.invoke('get_crossfade_audio')));
  let url;
  row.read = await time(async () => (url = URL.createObjectURL(new Blob([await corvane.readFile(preview)], { type: 'audio/wav' }))));
  URL.revokeObjectURL(url);
  row.slot_dna = await time(() => Promise.all([corvane.invoke('get_slot_dna', { slot: 'a' }), corvane.invoke('get_slot_dna', { slot: 'b' })]));
  row.shared_word = await time(() => corvane.invoke('get_shared_word', { songIdA: Number(a.id), songIdB: Number(b.id), nearSecs: 120 }));
  return row;
)JS";

}  // namespace

int main(int argc, char** argv) {
  const int jams = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  shell_test::Harness harness;
  harness.start("CORVANE_APP", CORVANE_APP_PATH, "jam-bench");
  if (!harness.skip_reason.empty() || !harness.failure.empty()) {
    std::fprintf(stderr, "cannot start the window: %s%s\n", harness.skip_reason.c_str(), harness.failure.c_str());
    return 1;
  }
  if (!harness.wait_for("document.body && document.body.dataset.bridge === 'ready'", 30s)) {
    std::fprintf(stderr, "the page never loaded\n");
    return 1;
  }
  // The first-start cards, closed as a user closes them.
  harness.page(R"JS(
    for (const [overlay, text] of [['announcement', 'Dismiss'], ['welcome', 'I’ll look around first']]) {
      for (let i = 0; i < 100; i += 1) {
        const b = [...document.querySelectorAll(`[data-overlay=${overlay}] button`)].find((x) => x.textContent.trim() === text);
        if (b) { b.click(); break; }
        await new Promise((r) => setTimeout(r, 50));
      }
    }
  )JS");

  Json songs = Json::array();
  fs::create_directories(harness.home / "Music");
  for (const auto& [name, bpm, tonic] : {std::tuple{"Long Night", 124.0, 9}, std::tuple{"Slow Tide", 126.0, 4}}) {
    testsupport::SongSpec spec;
    spec.bpm = bpm;
    spec.tonic = tonic;
    spec.seconds = kSongSeconds;
    spec.seed = static_cast<std::uint32_t>(bpm);
    const fs::path wav = harness.home / "private" / (std::string(name) + ".wav");
    testsupport::write_float_wav(wav, testsupport::make_song(spec));
    const fs::path mp3 = harness.home / "Music" / (std::string(name) + ".mp3");
    if (!testsupport::ffmpeg_encode(wav, mp3, {"-codec:a", "libmp3lame", "-b:a", "192k"})) return 1;
    const Json imported =
        harness.page("return await corvane.invoke('quick_import', {path: args[0]});", Json::array({mp3.string()}));
    if (!imported.contains("ok")) {
      std::fprintf(stderr, "import failed: %s\n", imported.dump().c_str());
      return 1;
    }
    songs.push_back({{"id", std::to_string(imported["ok"]["song_id"].get<long long>())}, {"path", mp3.string()}});
  }
  const Json ids = Json::array({songs[0]["id"], songs[1]["id"]});
  const pid_t driver = harness.driver_process->pid();

  std::printf("%d jams of two %.0f s songs; web process %.0f MB before the first\n", jams, kSongSeconds,
              web_process_mb(driver));
  std::vector<double> times, memory;
  for (int i = 1; i <= jams; ++i) {
    const Json jam = harness.page(kJam, ids);
    if (!jam.contains("ok")) {
      std::fprintf(stderr, "jam %d failed: %s\n", i, jam.dump().c_str());
      return 1;
    }
    std::this_thread::sleep_for(500ms);
    const double ms = jam["ok"]["ms"].get<double>();
    times.push_back(ms);
    memory.push_back(web_process_mb(driver));
    std::printf("jam %2d: click to playing %6.0f ms (deck shown %6.0f ms)  web process %6.0f MB\n", i, ms,
                jam["ok"]["deck"].get<double>(), memory.back());
    std::fflush(stdout);
  }
  const std::vector<double> first(times.begin(), times.begin() + std::min<std::size_t>(kTimedJams, times.size()));
  std::printf("click to playing: median %.0f ms over the first %zu jams (best %.0f, worst %.0f)\n", median(first),
              first.size(), *std::min_element(first.begin(), first.end()),
              *std::max_element(first.begin(), first.end()));
  std::printf("web process: %.0f MB after jam 2, %.0f MB after jam %d: %+.0f MB\n", memory[1], memory.back(), jams,
              memory.back() - memory[1]);

  std::vector<Json> rows;
  for (int i = 0; i < 3; ++i) {
    const Json row = harness.page(kSteps, songs);
    if (!row.contains("ok")) {
      std::fprintf(stderr, "steps failed: %s\n", row.dump().c_str());
      return 1;
    }
    rows.push_back(row["ok"]);
  }
  std::printf("the jam's steps, median of 3 (ms):");
  for (const char* step :
       {"analyze_a", "analyze_b", "analyze_both", "crossfade", "preview", "read", "slot_dna", "shared_word"}) {
    std::vector<double> ms;
    for (const Json& row : rows) ms.push_back(row[step].get<double>());
    std::printf("  %s %.0f", step, median(ms));
  }
  std::printf("\n");
  return 0;
}
