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
// ten jams and of each of their steps (from the marks the page's jam leaves
// on its performance timeline, and the deck's player's events), and the web
// process's growth from the second jam to the last.
//
//   jam_bench [jams]       twenty jams by default
//   CORVANE_APP=<program>  the program to run (else the build's corvane)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/jam_steps.h"
#include "bench/web_process.h"
#include "tests/desktop/shell/window/harness.h"

namespace {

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

// The marks the page's jam leaves on its performance timeline
// ("jam:analysed" and so on), in the order it leaves them.
constexpr std::array kJamMarks = {"analysed", "crossfade", "preview", "read", "slots", "word"};
// The steps after the marks: "deck" runs from the last mark to the deck on
// the page, "frame" from the deck to the next frame, "canplay" and
// "playing" from the deck to those events of its player.
constexpr std::array kDeckSteps = {"deck", "frame", "canplay", "playing"};

// Makes one jam of the picked songs and plays it: answers {ms, deck, steps}
// with the times from the click to the preview playing and to the deck
// shown, and `steps`, the time each step of the way took (ms), from the
// marks (`MARKS`, kJamMarks) and the deck's own events.
constexpr const char* kJam = R"JS(
  const start = performance.now();
  button('Make the jam →').click();
  await until(() => document.querySelector('.origin-deck audio[src^="blob:"], .error-panel'), 'the deck');
  if (document.querySelector('.error-panel')) throw document.querySelector('.error-panel pre').textContent;
  const deck = performance.now();
  let painted = 0;
  requestAnimationFrame(() => (painted = performance.now()));
  const audio = document.querySelector('.origin-deck audio');
  let canplay = 0;
  audio.addEventListener('canplay', () => (canplay = performance.now()), { once: true });
  const playing = new Promise((r) => audio.addEventListener('playing', r, { once: true }));
  document.querySelector('.play-btn').click();
  await Promise.race([playing, new Promise((_, fail) => setTimeout(() => fail('never played'), 30000))]);
  const ms = performance.now() - start;
  const at = (name) => performance.getEntriesByName(`jam:${name}`).filter((m) => m.startTime >= start).pop()?.startTime;
  const marks = MARKS.map((name) => [name, at(name)]);
  const steps = {};
  let last = start;
  for (const [name, time] of marks) {
    if (time === undefined) continue;
    steps[name] = time - last;
    last = time;
  }
  steps.deck = deck - last;
  steps.frame = painted > 0 ? painted - deck : -1;
  steps.canplay = canplay > 0 ? canplay - deck : -1;
  steps.playing = start + ms - deck;
  await new Promise((r) => setTimeout(r, 1000));
  document.querySelector('.play-btn').click();
  return { ms, deck: deck - start, steps };
)JS";

// Each of the jam's commands timed from the page; answers {times,
// preview_mb}: `times` holds [name, ms] of each in the order they ran.
constexpr const char* kSteps = R"JS(
  const times = [];
  const time = async (name, work) => {
    const start = performance.now();
    await work();
    times.push([name, performance.now() - start]);
  };
  const [a, b] = args;
  await time('analyze_a', () => corvane.invoke('analyze_song', { path: a.path, slot: 'a' }));
  await time('analyze_b', () => corvane.invoke('analyze_song', { path: b.path, slot: 'b' }));
  await time('analyze_both', () => Promise.all([
    corvane.invoke('analyze_song', { path: a.path, slot: 'a' }),
    corvane.invoke('analyze_song', { path: b.path, slot: 'b' }),
  ]));
  await time('crossfade', () => corvane.invoke('generate_crossfade', {
    options: { duration_secs: 8, curve: 'equal-power', dj_style: 'smooth', beat_align: true } }));
  let preview;
  await time('preview', async () => (preview = await corvane.invoke('get_crossfade_audio')));
  let url;
  let bytes;
  await time('read', async () => {
    bytes = await corvane.readFile(preview);
    url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  });
  URL.revokeObjectURL(url);
  await time('slot_dna', () => Promise.all([corvane.invoke('get_slot_dna', { slot: 'a' }), corvane.invoke('get_slot_dna', { slot: 'b' })]));
  await time('shared_word', () => corvane.invoke('get_shared_word', { songIdA: Number(a.id), songIdB: Number(b.id), nearSecs: 120 }));
  return { times, preview_mb: bytes.length / 1e6 };
)JS";

}  // namespace

int main(int argc, char** argv) {
  const int jams = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  shell_test::Harness harness;
  if (auto started = bench::start_window(harness, CORVANE_APP_PATH, "jam-bench"); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  Json songs = Json::array();
  for (const bench::GeneratedSong& song : {bench::GeneratedSong{"Long Night", 124.0, 9}, {"Slow Tide", 126.0, 4}}) {
    auto imported = bench::import_generated_song(harness, song, kSongSeconds);
    if (!imported) {
      std::fprintf(stderr, "%s\n", imported.error().c_str());
      return 1;
    }
    songs.push_back({{"id", imported->id}, {"path", imported->path.string()}});
  }
  const Json ids = Json::array({songs[0]["id"], songs[1]["id"]});
  const pid_t driver = harness.driver_process->pid();

  std::printf("%d jams of two %.0f s songs; web process %.0f MB before the first\n", jams, kSongSeconds,
              web_process_mb(driver));
  const std::string jam_script = std::string(bench::kPageSteps) + bench::kPickSongsAndLuna +
                                 "const MARKS = " + Json(kJamMarks).dump() + ";\n" + kJam;
  std::vector<double> times, memory;
  std::vector<Json> steps;
  for (int i = 1; i <= jams; ++i) {
    const Json jam = harness.page(jam_script, ids);
    if (!jam.contains("ok")) {
      std::fprintf(stderr, "jam %d failed: %s\n", i, jam.dump().c_str());
      return 1;
    }
    std::this_thread::sleep_for(500ms);
    const double ms = jam["ok"]["ms"].get<double>();
    times.push_back(ms);
    steps.push_back(jam["ok"]["steps"]);
    memory.push_back(web_process_mb(driver));
    std::printf("jam %2d: click to playing %6.0f ms (deck shown %6.0f ms)  web process %6.0f MB\n", i, ms,
                jam["ok"]["deck"].get<double>(), memory.back());
    std::fflush(stdout);
  }
  const std::size_t timed = std::min<std::size_t>(kTimedJams, times.size());
  const std::vector<double> first(times.begin(), times.begin() + timed);
  std::printf("click to playing: median %.0f ms over the first %zu jams (best %.0f, worst %.0f)\n", median(first),
              first.size(), *std::min_element(first.begin(), first.end()),
              *std::max_element(first.begin(), first.end()));
  std::printf("their steps, median (best, worst) in ms:");
  std::vector<const char*> printed(kJamMarks.begin(), kJamMarks.end());
  printed.insert(printed.end(), kDeckSteps.begin(), kDeckSteps.end());
  for (const char* step : printed) {
    std::vector<double> ms;
    for (std::size_t i = 0; i < timed; ++i) {
      if (steps[i].contains(step)) ms.push_back(steps[i][step].get<double>());
    }
    if (ms.empty()) continue;
    std::printf("  %s %.0f (%.0f, %.0f)", step, median(ms), *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()));
  }
  std::printf("\n");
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
  std::printf("the jam's commands one by one, median of 3 (ms):");
  for (std::size_t k = 0; k < rows[0]["times"].size(); ++k) {
    std::vector<double> ms;
    for (const Json& row : rows) ms.push_back(row["times"][k][1].get<double>());
    std::printf("  %s %.0f", rows[0]["times"][k][0].get<std::string>().c_str(), median(ms));
  }
  std::printf("  (the preview: %.1f MB)\n", rows[0]["preview_mb"].get<double>());
  return 0;
}
