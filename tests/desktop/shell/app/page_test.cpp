// End-to-end tests of the page in the application's window: the first-start
// cards and what the page remembers of them across a restart, the tabs by
// location hash, and the song list fed by the watch folder.  The cases run
// in order on one program with a private HOME and data dir; each tab leaves
// a screenshot among the test artefacts.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "desktop/library/library.h"
#include "engine/analysis/demucs.h"
#include "platform/process.h"
#include "tests/desktop/shell/window/harness.h"
#include "tests/desktop/shell/window/window_suite.h"
#include "tests/support/file_contents.h"
#include "tests/support/songs.h"
#include "tests/support/stem_separator.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PageTest : public WindowSuite {
 protected:
  static void SetUpTestSuite() { start_harness("CORVANE_APP", "../../corvane", "page"); }

  Json page(const std::string& body, const Json& args = Json::array()) { return h().page(body, args); }
  bool shown(const std::string& selector) {
    return h().wait_for("document.querySelector(" + Json(selector).dump() + ")");
  }
  // Clicks the button with exactly this text.
  Json click(const std::string& text) {
    return page(R"(
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === args[0]);
      if (!button) throw 'no button ' + args[0];
      button.click();
      return true;
    )",
                Json::array({text}));
  }
  Json storage(const std::string& key) { return page("return localStorage.getItem(args[0]);", Json::array({key})); }
  // Keeps a screenshot of the page once its fonts and pictures are in and
  // two frames have been drawn since the last change.  A software renderer
  // starved by a busy machine can take seconds for a frame, so the ceiling
  // is generous: a picture taken before them shows the screen before.
  void keep_screenshot(const std::string& name) {
    EXPECT_TRUE(h().wait_for("document.fonts.status === 'loaded' && [...document.images].every((i) => i.complete)"));
    ASSERT_EQ(page("await Promise.race([new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),"
                   " new Promise((r) => setTimeout(r, 15000))]); return 1;"),
              (Json{{"ok", 1}}));
    auto png = h().screenshot();
    ASSERT_TRUE(png.has_value()) << png.error();
    std::ofstream(h().artifacts / name, std::ios::binary) << *png;
  }

  // Puts a 6 s song named `title` into the watch folder as a file manager
  // would: written elsewhere, then copied in.
  void add_to_watch_folder(const std::string& title, double bpm) {
    const fs::path staged = h().home / "private" / (title + ".wav");
    testsupport::SongSpec spec;
    spec.bpm = bpm;
    spec.seconds = 6.0;
    testsupport::write_float_wav(staged, testsupport::make_song(spec));
    fs::copy_file(staged, h().data / "com.corvane.app" / "watch" / (title + ".wav"));
  }

  // Presses the keys in turn on the window's keyboard.
  ::testing::AssertionResult press(const std::vector<std::string>& keys) {
    auto pressed = h().driver->press_keys(keys);
    if (!pressed) return ::testing::AssertionFailure() << pressed.error();
    return ::testing::AssertionSuccess();
  }
  // Puts focus on the button with exactly this text, as Tab would.
  Json focus(const std::string& text) {
    return page(R"(
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === args[0]);
      if (!button) throw 'no button ' + args[0];
      button.focus();
      return document.activeElement === button;
    )",
                Json::array({text}));
  }
  // Resizes the window and waits for the page to take the new size.
  ::testing::AssertionResult resize(int width, int height) {
    auto done = h().driver->set_window_rect(width, height);
    if (!done) return ::testing::AssertionFailure() << done.error();
    if (!h().wait_for("window.outerWidth === " + std::to_string(width) +
                      " && window.outerHeight === " + std::to_string(height))) {
      return ::testing::AssertionFailure() << "the window is " << page("return [outerWidth, outerHeight];").dump();
    }
    return ::testing::AssertionSuccess();
  }

  // A test run alone meets the first-start cards; this closes them.
  bool dismiss_first_start_cards() {
    if (storage("cv_seen_announcements") == Json{{"ok", nullptr}}) {
      if (!shown("[data-overlay=announcement]")) return false;
      click("Dismiss");
    }
    if (storage("corvane.onboarded") == Json{{"ok", nullptr}}) click("I’ll look around first");
    return h().wait_for("!document.querySelector('[data-overlay=announcement], [data-overlay=welcome]')");
  }

  struct Imported {
    std::vector<fs::path> files;
    std::vector<std::string> ids;
  };
  // Writes each song (file name, tempo, tonic) into ~/Music and imports it.
  Imported import_songs(const std::vector<std::tuple<std::string, double, int>>& songs) {
    Imported imported_songs;
    auto& [files, ids] = imported_songs;
    for (const auto& [name, bpm, tonic] : songs) {
      testsupport::SongSpec spec;
      spec.bpm = bpm;
      spec.tonic = tonic;
      spec.seconds = 40.0;
      const fs::path song = h().home / "Music" / name;
      fs::create_directories(song.parent_path());
      testsupport::write_float_wav(song, testsupport::make_song(spec));
      const Json imported =
          page("return await corvane.invoke('quick_import', {path: args[0]});", Json::array({song.string()}));
      EXPECT_TRUE(imported.contains("ok")) << imported.dump();
      if (!imported.contains("ok")) return {};
      ids.push_back(std::to_string(imported["ok"]["song_id"].get<std::int64_t>()));
      files.push_back(song);
    }
    return imported_songs;
  }

  // Opens a new jam, picks the songs `ids` in that order, loads Luna and
  // makes the jam; true once the deck or the error panel shows.
  bool pick_and_make(const std::vector<std::string>& ids) {
    page("location.hash = 'vault'; location.hash = 'jam';");
    EXPECT_TRUE(shown("[data-song='" + ids.back() + "']"));
    EXPECT_EQ(page(R"(
      for (const id of args) {
        document.querySelector(`[data-song='${id}']`).click();
        await new Promise((r) => setTimeout(r, 50));
      }
      return document.querySelectorAll('.song.picked').length;
    )",
                   Json(ids)),
              (Json{{"ok", ids.size()}}));
    click("Load a vibe →");
    EXPECT_TRUE(shown("[data-cassette=luna]"));
    page("document.querySelector('[data-cassette=luna]').click();");
    click("Make the jam →");
    return h().wait_for("document.querySelector('.origin-deck, .error-panel')");
  }

  // Imports the songs and makes a Luna jam of them in that order (see
  // import_songs); answers the songs' files once the deck shows.
  std::vector<fs::path> make_jam(const std::vector<std::tuple<std::string, double, int>>& songs) {
    EXPECT_TRUE(dismiss_first_start_cards());
    Imported imported = import_songs(songs);
    if (imported.ids.size() != songs.size()) return {};
    EXPECT_TRUE(pick_and_make(imported.ids));
    EXPECT_EQ(page("return document.querySelector('.error-panel pre')?.textContent ?? 'deck';"),
              (Json{{"ok", "deck"}}));
    return imported.files;
  }

  // Answers the native save dialog that the page has opened with `path`,
  // typed into its name field as a user would, then Return; without a
  // path, Return alone keeps the name and folder the dialog proposes; with
  // `replace` (a file that exists) also "Replace" in the question that
  // follows.
  ::testing::AssertionResult answer_save_dialog(const std::optional<fs::path>& path, bool replace = false) {
    platform::ProcessOptions options;
    options.extra_env["DISPLAY"] = h().display;
    const auto run = [&](std::vector<std::string> argv) {
      argv.insert(argv.begin(), {"timeout", "30", "xdotool"});
      return platform::run_process(argv, options);
    };
    auto found = run({"search", "--sync", "--onlyvisible", "--name", "^Save$"});
    if (!found || !found->success()) return ::testing::AssertionFailure() << "no save dialog appeared";
    const std::string window = found->stdout_text.substr(0, found->stdout_text.find('\n'));
    std::vector<std::vector<std::string>> steps = {{"windowfocus", "--sync", window}};
    if (path)
      steps.insert(steps.end(), {{"key", "--clearmodifiers", "ctrl+a"}, {"type", "--delay", "15", path->string()}});
    steps.push_back({"key", "--clearmodifiers", "Return"});
    // Over an existing file the name field offers it for completion, which
    // the first Return takes; the second saves.
    if (replace) steps.push_back({"key", "--delay", "500", "--clearmodifiers", "Return"});
    for (const auto& step : steps) {
      auto done = run(step);
      if (!done || !done->success()) return ::testing::AssertionFailure() << "xdotool " << step.front() << " failed";
    }
    if (!replace) return ::testing::AssertionSuccess();
    // The question takes the keyboard once it shows; its button's mnemonic
    // answers it, and the dialog then closes.
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::this_thread::sleep_for(500ms);
      run({"key", "--clearmodifiers", "alt+r"});
      auto open = run({"search", "--onlyvisible", "--name", "^Save$"});
      if (open && !open->success()) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the question before replacing was not answered";
  }
};

// Both cards show on the first start; the announcement, which arrives
// 650 ms later, lies above the welcome card.
TEST_F(PageTest, TheFirstStartShowsTheAnnouncementOverTheWelcomeCard) {
  ASSERT_TRUE(shown("[data-overlay=welcome]"));
  ASSERT_TRUE(shown("[data-overlay=announcement] [role=dialog][aria-label='New in Corvane: Origin']"));
  // The card's pop-in ends before the picture is kept.
  h().wait_for(
      "document.getAnimations().every((a) => a.playState !== 'running' ||"
      " a.effect?.getTiming().iterations === Infinity)",
      5s);
  keep_screenshot("page-announcement.png");
  // The backdrop's colour, blurred where the compositor draws blur and
  // plain where GL is drawn by the CPU, as on the test display.
  const bool software = page("return window.__CORVANE_SOFTWARE_GL__ === true;") == Json{{"ok", true}};
  EXPECT_EQ(page("const s = getComputedStyle(document.querySelector('.ann-backdrop'));"
                 " return [s.backgroundColor, s.backdropFilter || s.webkitBackdropFilter];"),
            (Json{{"ok", {"rgba(4, 3, 8, 0.66)", software ? "none" : "blur(7px)"}}}));
  EXPECT_EQ(click("Dismiss"), (Json{{"ok", true}}));
  EXPECT_TRUE(h().wait_for("!document.querySelector('[data-overlay=announcement]')"));
  EXPECT_EQ(storage("cv_seen_announcements"), (Json{{"ok", "[\"origin-v1\"]"}}));

  keep_screenshot("page-welcome.png");
  EXPECT_EQ(click("I’ll look around first"), (Json{{"ok", true}}));
  EXPECT_TRUE(h().wait_for("!document.querySelector('[data-overlay=welcome]')"));
  EXPECT_EQ(storage("corvane.onboarded"), (Json{{"ok", "1"}}));
}

TEST_F(PageTest, TabsFollowTheLocationHash) {
  const auto tab_is = [&](const std::string& tab) {
    return h().wait_for("document.querySelector('[data-screen=" + tab +
                        "]') && document.querySelector('.nav-tab.on')"
                        "?.dataset.tab === '" +
                        tab + "'");
  };
  page("location.hash = 'discover';");
  ASSERT_TRUE(tab_is("discover"));
  keep_screenshot("page-discover.png");
  page("location.hash = 'jam';");
  ASSERT_TRUE(tab_is("jam"));
  EXPECT_EQ(page("return document.querySelector('[data-screen=jam]').dataset.step;"), (Json{{"ok", "1"}}));
  ASSERT_TRUE(shown(".song-list, .empty-note"));
  keep_screenshot("page-jam.png");
  page("location.hash = 'studio'; await new Promise((r) => setTimeout(r, 200));");
  EXPECT_TRUE(tab_is("jam")) << "an unknown hash leaves the tab";
  page("location.hash = 'vault';");
  ASSERT_TRUE(tab_is("vault"));
  keep_screenshot("page-vault.png");

  // The buttons switch the tab without touching the hash.
  EXPECT_EQ(page("document.querySelector('[data-tab=discover]').click(); return location.hash;"),
            (Json{{"ok", "#vault"}}));
  EXPECT_TRUE(tab_is("discover"));
  page("document.querySelector('[data-tab=vault]').click();");
  EXPECT_TRUE(tab_is("vault"));
}

// Sample songs have no files: in the window the jam stops at step 3 with the
// message that asks for the user's own songs.
TEST_F(PageTest, AJamOfSampleSongsAsksForTheUsersOwnSongs) {
  page("location.hash = 'vault'; location.hash = 'jam';");
  ASSERT_TRUE(shown("[data-song=d1]"));
  ASSERT_EQ(page(R"(
    for (const id of ['d1', 'd2']) {
      document.querySelector(`[data-song=${id}]`).click();
      await new Promise((r) => setTimeout(r, 50));
    }
    return document.querySelectorAll('.song.picked').length;
  )"),
            (Json{{"ok", 2}}));
  ASSERT_EQ(click("Load a vibe →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-cassette=luna]"));
  page("document.querySelector('[data-cassette=luna]').click();");
  ASSERT_EQ(click("Make the jam →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown(".error-panel"));
  EXPECT_EQ(page("return document.querySelector('h1').textContent;"), (Json{{"ok", "Import your songs first"}}));
  keep_screenshot("page-jam-samples.png");
  ASSERT_EQ(click("Pick different songs"), (Json{{"ok", true}}));
  EXPECT_EQ(page("return document.querySelector('[data-screen=jam]').dataset.step;"), (Json{{"ok", "1"}}));
}

TEST_F(PageTest, ASongAddedThroughTheWatchFolderIsListedOnTheJamTab) {
  // With an empty library the list holds the sample songs.
  ASSERT_EQ(page("return await corvane.invoke('library_list');"), (Json{{"ok", Json::array()}}));
  page("location.hash = 'jam';");
  ASSERT_TRUE(shown("[data-song=d1]"));

  add_to_watch_folder("Midnight Signal", 126.0);
  auto library = desktop::SongLibrary::open((h().data / "com.corvane.app" / "library.db").string());
  ASSERT_TRUE(library.has_value()) << library.error();
  const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
  std::size_t count = 0;
  while (count == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(250ms);
    auto songs = library->list_songs();
    ASSERT_TRUE(songs.has_value()) << songs.error();
    count = songs->size();
  }
  ASSERT_EQ(count, 1u);

  // Starting a jam reloads the list.
  page("location.hash = 'vault';");
  ASSERT_TRUE(shown("[data-screen=vault]"));
  page("location.hash = 'jam';");
  ASSERT_TRUE(
      h().wait_for("[...document.querySelectorAll('.song-title')].map((t) => t.textContent).join('|') === "
                   "'Midnight Signal'"));
  EXPECT_EQ(page("return /^\\d+ BPM · \\S/.test(document.querySelector('.song-meta').textContent);"),
            (Json{{"ok", true}}));
  keep_screenshot("page-jam-library.png");
}

// The whole road a DJ takes: two MP3 files dropped on the window are
// imported by the back end, then picked in the Jam tab and mixed into a
// preview that the deck plays.  The drop is fired through the bridge's own
// event, as the shell sends it for a drop from a file manager.
TEST_F(PageTest, TwoDroppedSongsMakeAJamThatPlaysOnTheDeck) {
  struct Fixture {
    const char* name;
    double bpm;
    int tonic;
    bool minor;
  };
  Json paths = Json::array();
  fs::create_directories(h().home / "Music");
  for (const Fixture& f : {Fixture{"Night_Drive", 124.0, 9, true}, Fixture{"Glass-Hour", 126.0, 7, false}}) {
    testsupport::SongSpec spec;
    spec.bpm = f.bpm;
    spec.tonic = f.tonic;
    spec.minor = f.minor;
    spec.seconds = 40.0;
    spec.seed = static_cast<std::uint32_t>(f.bpm);
    const fs::path wav = h().home / "private" / (std::string(f.name) + ".wav");
    testsupport::write_float_wav(wav, testsupport::make_song(spec));
    const fs::path mp3 = h().home / "Music" / (std::string(f.name) + ".mp3");
    ASSERT_TRUE(testsupport::ffmpeg_encode(wav, mp3, {"-codec:a", "libmp3lame", "-b:a", "128k"}));
    paths.push_back(mp3.string());
  }

  ASSERT_TRUE(dismiss_first_start_cards());

  page("location.hash = 'vault';");
  // A drag comes over the window: the overlay, drawn as the page's style says.
  const Json overlay = page(R"(
    window.__CORVANE__.emit('corvane:drag-drop', { type: 'enter', paths: [] });
    window.__CORVANE__.emit('corvane:drag-drop', { type: 'over', paths: [] });
    // React draws the change on its own schedule, later on a busy machine.
    for (const end = Date.now() + 10000; !document.querySelector('[data-overlay=drop]') && Date.now() < end;)
      await new Promise((r) => setTimeout(r, 20));
    const layer = document.querySelector('[data-overlay=drop]');
    const box = getComputedStyle(layer);
    const text = getComputedStyle(layer.querySelector('span'));
    return [layer.textContent, box.position, box.pointerEvents, box.backgroundColor,
            box.borderTopStyle + ' ' + box.borderTopWidth + ' ' + box.borderTopColor,
            text.fontFamily.split(',')[0].replaceAll('"', "").replaceAll("'", ''), text.fontSize, text.color];
  )");
  EXPECT_EQ(overlay, (Json{{"ok",
                            {"Drop to import", "fixed", "none", "rgba(176, 38, 255, 0.18)",
                             "dashed 4px rgba(255, 255, 255, 0.55)", "Pirata One", "64px", "rgb(240, 236, 247)"}}}));
  keep_screenshot("page-drop-overlay.png");

  // The drop: both imports start at once; each success tells the page.
  const Json dropped = page(R"(
    window.__imported = 0;
    window.addEventListener('corvane:library-changed', () => (window.__imported += 1));
    window.__toasts = [];
    new MutationObserver(() => {
      const text = document.querySelector('.toast')?.textContent;
      if (text && window.__toasts.at(-1) !== text) window.__toasts.push(text);
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
    window.__CORVANE__.emit('corvane:drag-drop', { type: 'drop', paths: args[0] });
    for (const end = Date.now() + 10000; !document.querySelector('.toast') && Date.now() < end;)
      await new Promise((r) => setTimeout(r, 20));
    const toast = getComputedStyle(document.querySelector('.toast'));
    return [!!document.querySelector('[data-overlay=drop]'), document.querySelector('.toast').textContent,
            toast.position, toast.bottom, toast.padding, toast.fontFamily.split(',')[0].replaceAll('"', ''),
            toast.fontSize, toast.color];
  )",
                            Json::array({paths}));
  EXPECT_EQ(dropped, (Json{{"ok",
                            {false, "Analyzing Glass-Hour.mp3…", "fixed", "22px", "10px 18px", "IBM Plex Mono", "12px",
                             "rgba(255, 255, 255, 0.9)"}}}));
  ASSERT_TRUE(h().wait_for("window.__imported === 2"));
  // The toasts replace each other, two answers at once may show only the
  // last; each one shown names a song with its tempo and key.
  const Json toasts = page("return window.__toasts;");
  EXPECT_EQ(
      page("return window.__toasts.some((t) => /^Added “(Glass Hour|Night Drive)” — \\d+\\.\\d BPM · [A-G]/.test(t));"),
      (Json{{"ok", true}}))
      << toasts.dump();

  // The Jam tab lists both; pick Glass Hour, then Night Drive, and a cassette.
  page("location.hash = 'jam';");
  const std::string song_button =
      "[...document.querySelectorAll('.song')].find((b) => b.querySelector('.song-title').textContent === args[0])";
  for (const char* title : {"Glass Hour", "Night Drive"}) {
    ASSERT_TRUE(h().wait_for("document.body.textContent.includes(" + Json(title).dump() + ")")) << title;
    ASSERT_EQ(page("const b = " + song_button + "; b.click(); return true;", Json::array({title})),
              (Json{{"ok", true}}))
        << title;
    ASSERT_TRUE(h().wait_for("(() => { const args = [" + Json(title).dump() + "]; return " + song_button +
                             ".classList.contains('picked'); })()"));
  }
  ASSERT_EQ(click("Load a vibe →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-cassette=luna]"));
  page("document.querySelector('[data-cassette=luna]').click();");
  ASSERT_TRUE(h().wait_for("document.querySelector('[data-cassette=luna].sel')"));
  ASSERT_EQ(click("Make the jam →"), (Json{{"ok", true}}));

  // Two analyses, the crossfade and its preview on the real back end.
  ASSERT_TRUE(
      h().wait_for("document.querySelector('.origin-deck audio')?.src.startsWith('blob:') ||"
                   " document.querySelector('.error-panel')"));
  ASSERT_EQ(page("return document.querySelector('h1').textContent;"), (Json{{"ok", "Your jam is ready."}}))
      << page("return document.querySelector('.error-panel')?.textContent;").dump();
  EXPECT_EQ(page("return document.querySelector('.deck-title').textContent;"),
            (Json{{"ok", "Glass Hour × Night Drive"}}));

  // The preview decodes and plays.
  const Json played = page(R"(
    const audio = document.querySelector('.origin-deck audio');
    if (audio.readyState < 1) {
      await new Promise((ok, fail) => {
        audio.addEventListener('loadedmetadata', ok, { once: true });
        audio.addEventListener('error', () => fail('media error ' + audio.error?.code), { once: true });
        setTimeout(() => fail('no metadata in 10 s'), 10000);
      });
    }
    document.querySelector('.play-btn').click();
    const start = audio.currentTime;
    await new Promise((r) => setTimeout(r, 600));
    return [audio.duration > 2, audio.paused, audio.currentTime > start, audio.error === null];
  )");
  EXPECT_EQ(played, (Json{{"ok", {true, false, true, true}}}));
  // The deck's disc is the 3D one, or the flat one where the shell found
  // that GL is drawn by the CPU, as it is on the test display.
  const Json software = page("return window.__CORVANE_SOFTWARE_GL__ === true;");
  const std::string disc =
      software == Json{{"ok", true}} ? ".deck-disc .flat-disc" : ".deck-disc .spinning-disc-canvas";
  EXPECT_TRUE(h().wait_for("document.querySelector('" + disc + "')"))
      << page("return document.querySelector('.deck-disc').innerHTML.slice(0, 200);").dump();
  EXPECT_EQ(page("const c = document.querySelector(args[0]).getBoundingClientRect();"
                 " return [Math.round(c.width), Math.round(c.height)];",
                 Json::array({disc})),
            (Json{{"ok", {320, 320}}}));
  // The tone arm's swing ends before the picture is kept.
  page("await new Promise((r) => setTimeout(r, 900));");
  keep_screenshot("page-jam-deck.png");
  page("document.querySelector('.play-btn').click();");
}

// A real jam of two imported songs, then the studio over it: the stem
// separator is not installed here, so the setup box shows and a render
// fails into the message line; closing it returns to the deck.
TEST_F(PageTest, TheStudioOpensOverARealJam) {
  const std::vector<std::string> ids =
      import_songs({{"Harbour Lights.wav", 124.0, 9}, {"Copper Sky.wav", 126.0, 4}}).ids;
  ASSERT_EQ(ids.size(), 2u);
  page("location.hash = 'vault'; location.hash = 'jam';");
  ASSERT_TRUE(shown("[data-song='" + ids[1] + "']"));
  ASSERT_EQ(page(R"(
    for (const id of args) {
      document.querySelector(`[data-song='${id}']`).click();
      await new Promise((r) => setTimeout(r, 50));
    }
    return document.querySelectorAll('.song.picked').length;
  )",
                 Json::array({ids[0], ids[1]})),
            (Json{{"ok", 2}}));
  ASSERT_EQ(click("Load a vibe →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-cassette=luna]"));
  page("document.querySelector('[data-cassette=luna]').click();");
  ASSERT_EQ(click("Make the jam →"), (Json{{"ok", true}}));
  ASSERT_TRUE(h().wait_for("document.querySelector('.origin-deck, .error-panel')"));
  ASSERT_EQ(page("return document.querySelector('.error-panel pre')?.textContent ?? 'deck';"), (Json{{"ok", "deck"}}));

  ASSERT_EQ(click("Shape it →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-overlay=studio]"));
  EXPECT_EQ(page("return document.querySelector('.studio-sources').textContent;"),
            (Json{{"ok", "Harbour Lights × Copper Sky"}}));
  EXPECT_EQ(page("return document.querySelector('.studio audio').src.startsWith('blob:');"), (Json{{"ok", true}}));
  // The jam's preview loads in the studio's own player too.
  EXPECT_TRUE(h().wait_for("document.querySelector('.studio audio').readyState >= 1"));
  const Json status = page("return (await corvane.invoke('stems_status')).available;");
  if (status == Json{{"ok", false}}) {
    ASSERT_TRUE(shown("[data-studio=setup]"));
    page("document.querySelector('[data-studio=apply]').click();");
    ASSERT_TRUE(h().wait_for("document.querySelector('[data-studio=message]').textContent !== ''"));
    EXPECT_EQ(page("const m = document.querySelector('[data-studio=message]');"
                   "return [m.classList.contains('error'), m.textContent.startsWith('Couldn’t re-blend: ')];"),
              (Json{{"ok", {true, true}}}));
  }
  // A web view that can neither record nor encode says so before asking
  // for a file (a native dialog would hold the test up).
  const Json records = page(R"(
    if (typeof VideoEncoder === 'function') return true;
    try {
      const recorder = new MediaRecorder(document.createElement('canvas').captureStream(30));
      recorder.start();
      recorder.stop();
      return true;
    } catch {
      return false;
    }
  )");
  if (records == Json{{"ok", false}}) {
    page("document.querySelector('[data-export=mp4]').click();");
    EXPECT_TRUE(
        h().wait_for("document.querySelector('[data-studio=message]').textContent ==="
                     " 'Video export failed: recording not supported here'"));
  }
  keep_screenshot("page-studio.png");
  page("document.querySelector('[data-overlay=studio]').scrollTop = 1e6;");
  keep_screenshot("page-studio-exports.png");
  ASSERT_EQ(click("← Back to CD"), (Json{{"ok", true}}));
  EXPECT_TRUE(
      h().wait_for("!document.querySelector('[data-overlay=studio]') && !!document.querySelector('.origin-deck')"));
}

// A title far wider than its cell: the DNA panel keeps its two columns
// inside the window, the title wraps and ends in an ellipsis.
TEST_F(PageTest, TheDeckKeepsItsColumnsUnderALongTitle) {
  const std::string long_title =
      "The Extraordinarily Long Midnight Radio Edit Of A Song Whose Title Never Seems To End At All";
  ASSERT_EQ(make_jam({{long_title + ".wav", 124.0, 9}, {"Low Tide.wav", 126.0, 2}}).size(), 2u);
  const Json layout = page(R"(
    const panel = document.querySelector('.deck-dna').getBoundingClientRect();
    const cells = [...document.querySelectorAll('.dna-cell')].map((c) => c.getBoundingClientRect());
    const source = document.querySelectorAll('.dna-value')[2];
    const lines = source.getBoundingClientRect().height / parseFloat(getComputedStyle(source).lineHeight);
    return [cells.length, cells.every((c) => c.left >= panel.left - 0.5 && c.right <= panel.right + 0.5),
            Math.abs(cells[0].width - cells[1].width) < 1, panel.right <= window.innerWidth,
            Math.round(lines), source.scrollHeight > source.clientHeight];
  )");
  EXPECT_EQ(layout, (Json{{"ok", {4, true, true, true, 2, true}}}));
  EXPECT_EQ(page("return document.querySelectorAll('.dna-value')[2].textContent;"), (Json{{"ok", long_title}}));
  keep_screenshot("page-jam-deck-long-title.png");
}

// With the stems in the separator's cache, a re-blend in the studio renders
// for real; its preview plays there once it is on the player, the deck
// having paused when the studio opened.  Then the disc video: this web
// view's recorder cannot record, so the page encodes it itself.
TEST_F(PageTest, AReblendPlaysInTheStudioAndTheDiscVideoIsWritten) {
  // A separator that answers "--help"; the stems themselves are cached.
  fs::create_directories(h().home / ".local" / "bin");
  testsupport::write_stand_in_separator(h().home / ".local" / "bin");
  const std::vector<fs::path> songs = make_jam({{"Ember Road.wav", 124.0, 2}, {"Night Ferry.wav", 126.0, 7}});
  ASSERT_EQ(songs.size(), 2u);
  for (const fs::path& song : songs) {
    auto key = engine::demucs::cache_key(song);
    ASSERT_TRUE(key.has_value()) << key.error().text();
    const fs::path stems = h().home / ".cache" / "corvane" / "demucs" / *key;
    fs::create_directories(stems);
    testsupport::SongSpec spec;
    spec.bpm = 124.0;
    spec.seconds = 40.0;
    spec.gain = 0.125f;
    for (const char* stem : {"vocals", "drums", "bass", "other"}) {
      testsupport::write_float_wav(stems / (std::string(stem) + ".wav"), testsupport::make_song(spec));
    }
  }

  // The deck plays; opening the studio pauses it.
  page("document.querySelector('.play-btn').click();");
  EXPECT_TRUE(h().wait_for("!document.querySelector('.origin-deck audio').paused"))
      << page(
             "const a = document.querySelector('.origin-deck audio');"
             " return [a.src, a.currentTime, a.paused, a.readyState, a.networkState, a.error?.code ?? null,"
             " a.error?.message ?? null];")
             .dump();
  ASSERT_EQ(click("Shape it →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-overlay=studio]"));
  EXPECT_TRUE(h().wait_for("document.querySelector('.origin-deck audio').paused"));
  ASSERT_TRUE(
      h().wait_for("!document.querySelector('[data-studio=setup]') &&"
                   " !document.querySelector('[data-studio=apply]').disabled"))
      << page("return await corvane.invoke('stems_status');").dump();

  const Json before = page("return document.querySelector('.studio audio').src;");
  page("document.querySelector('[data-studio=apply]').click();");
  ASSERT_TRUE(h().wait_for("document.querySelector('.studio audio').src !== " + before["ok"].dump() +
                           " || document.querySelector('[data-studio=message]').textContent !== ''"));
  ASSERT_EQ(page("return document.querySelector('[data-studio=message]').textContent;"), (Json{{"ok", ""}}));
  // The new mix plays on: a busy machine may take a while to start it.
  EXPECT_TRUE(h().wait_for("document.querySelector('.studio audio').currentTime > 0.5"))
      << page(
             "const a = document.querySelector('.studio audio');"
             " return [a.currentTime, a.paused, a.readyState, a.networkState, a.error?.code ?? null];")
             .dump();
  const Json played = page(R"(
    const audio = document.querySelector('.studio audio');
    return [audio.src.startsWith('blob:'), audio.src !== args[0], audio.currentSrc === audio.src, audio.paused,
            audio.error === null, document.querySelector('.origin-deck audio').paused];
  )",
                           Json::array({before["ok"]}));
  EXPECT_EQ(played, (Json{{"ok", {true, true, true, false, true, true}}}));
  keep_screenshot("page-studio-reblended.png");
  page("document.querySelector('.studio audio').pause();");

  const fs::path video = h().downloads / "disc.webm";
  page("document.querySelector('[data-export=mp4]').click();");
  ASSERT_TRUE(answer_save_dialog(video));
  ASSERT_TRUE(
      h().wait_for("!document.querySelector('[data-studio=message]').textContent.startsWith('Exporting')", 120s));
  EXPECT_EQ(page("return document.querySelector('[data-studio=message]').textContent;"),
            (Json{{"ok", "CD video (webm) → " + video.string()}}));
  page("document.querySelector('[data-overlay=studio]').scrollTop = 1e6;");
  keep_screenshot("page-studio-video.png");

  auto probed = platform::run_process(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=duration", "-of", "json", video.string()});
  ASSERT_TRUE(probed.has_value() && probed->success()) << (probed ? probed->stderr_text : probed.error());
  const Json info = Json::parse(probed->stdout_text);
  const Json& stream = info["streams"][0];
  const std::string codec = stream["codec_name"];
  RecordProperty("video_codec", codec);
  RecordProperty("video_duration", info["format"]["duration"].get<std::string>());
  EXPECT_TRUE(codec == "vp8" || codec == "vp9") << codec;
  EXPECT_EQ(stream["width"], 640);
  EXPECT_EQ(stream["height"], 640);
  EXPECT_EQ(stream["r_frame_rate"], "30/1");
  EXPECT_EQ(stream["nb_read_frames"], "120");
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 4.0, 0.1);
  ASSERT_EQ(click("← Back to CD"), (Json{{"ok", true}}));
}

// Focus stays in the open layer: Tab goes round the studio's own controls
// and never reaches the tabs or the deck behind it, which take no clicks
// either; Escape closes it and focus is back on "Shape it →".  The
// welcome card opened from the Vault does the same.
TEST_F(PageTest, FocusStaysInTheOpenLayerAndEscapeClosesIt) {
  ASSERT_EQ(make_jam({{"Tab Order.wav", 124.0, 9}, {"Key Press.wav", 126.0, 4}}).size(), 2u);
  // Every control outside a layer that takes focus is noted.
  page(R"(
    window.__behind = [];
    document.addEventListener('focusin', (e) => {
      if (!e.target.closest('[data-overlay]')) window.__behind.push(e.target.textContent.trim() || e.target.tagName);
    });
  )");
  const std::vector<std::string> tabs(40, kTab);

  ASSERT_EQ(focus("Shape it →"), (Json{{"ok", true}}));
  ASSERT_TRUE(press({kReturn}));
  ASSERT_TRUE(shown("[data-overlay=studio]"));
  EXPECT_TRUE(h().wait_for("document.activeElement?.textContent === '← Back to CD'"));
  page("window.__behind = [];");
  ASSERT_TRUE(press(tabs));
  EXPECT_EQ(page("return [window.__behind, !!document.activeElement.closest('[data-overlay=studio]')];"),
            (Json{{"ok", {Json::array(), true}}}));
  EXPECT_EQ(page(R"(
    const tab = document.querySelector('[data-tab=jam]');
    const box = tab.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return [!!tab.closest('[inert]'), !!document.querySelector('.origin-deck').closest('[inert]'),
            !!hit?.closest('[data-overlay=studio]')];
  )"),
            (Json{{"ok", {true, true, true}}}));
  ASSERT_TRUE(press({kEscape}));
  EXPECT_TRUE(h().wait_for("!document.querySelector('[data-overlay=studio]')"));
  EXPECT_EQ(page("return [document.activeElement.textContent, document.querySelectorAll('[inert]').length,"
                 " document.querySelector('[data-screen=jam]').dataset.step];"),
            (Json{{"ok", {"Shape it →", 0, "3"}}}));

  page("location.hash = 'vault';");
  ASSERT_TRUE(shown("[data-screen=vault]"));
  ASSERT_EQ(focus("First disc? Show me how"), (Json{{"ok", true}}));
  ASSERT_TRUE(press({kReturn}));
  ASSERT_TRUE(shown("[data-overlay=welcome]"));
  page("window.__behind = [];");
  ASSERT_TRUE(press(std::vector<std::string>(7, kTab)));
  EXPECT_EQ(page("return [window.__behind, !!document.activeElement.closest('[data-overlay=welcome]')];"),
            (Json{{"ok", {Json::array(), true}}}));
  ASSERT_TRUE(press({kEscape}));
  EXPECT_TRUE(h().wait_for("!document.querySelector('[data-overlay=welcome]')"));
  EXPECT_EQ(page("return [document.activeElement.textContent, document.querySelectorAll('[inert]').length];"),
            (Json{{"ok", {"First disc? Show me how", 0}}}));
  EXPECT_EQ(storage("corvane.onboarded"), (Json{{"ok", "1"}}));
}

// A song the watch folder adds shows in the song list that is open on the
// screen, without a change of tab.
TEST_F(PageTest, ASongTheWatchFolderAddsShowsInTheOpenSongList) {
  ASSERT_TRUE(dismiss_first_start_cards());
  page("location.hash = 'vault'; location.hash = 'jam';");
  ASSERT_TRUE(shown(".song-list"));
  add_to_watch_folder("Harbour Watch", 122.0);
  EXPECT_TRUE(
      h().wait_for("[...document.querySelectorAll('.song-title')].some((t) => t.textContent === 'Harbour Watch')"));
  EXPECT_EQ(page("return [location.hash, document.querySelector('[data-screen=jam]').dataset.step];"),
            (Json{{"ok", {"#jam", "1"}}}));
}

// A song whose file was moved away after its import: the jam says so and
// names it.
TEST_F(PageTest, AJamOfASongWhoseFileIsGoneNamesTheSong) {
  ASSERT_TRUE(dismiss_first_start_cards());
  const Imported songs = import_songs({{"Still Here.wav", 124.0, 9}, {"Moved Away.wav", 126.0, 4}});
  ASSERT_EQ(songs.ids.size(), 2u);
  fs::rename(songs.files[1], h().home / "private" / "Moved Away.wav");
  ASSERT_TRUE(pick_and_make(songs.ids));
  EXPECT_EQ(
      page("return [document.querySelector('h1').textContent, document.querySelector('.error-panel p')?.textContent,"
           " document.querySelector('.error-panel pre')?.textContent];"),
      (Json{{"ok",
             {"Couldn’t make that jam",
              "Corvane couldn’t find the file of “Moved Away” — it may have been moved or deleted. Re-import it "
              "and try again.",
              "Analysis error: failed to open file: No such file or directory"}}}));
  keep_screenshot("page-jam-missing-file.png");
}

// The frame where GL is drawn by the CPU: the navigation bar is solid, so
// the page scrolling under it does not show through; the XP badge groups
// its digits as the page's language does.
TEST_F(PageTest, TheNavigationBarHidesWhatScrollsUnderIt) {
  ASSERT_TRUE(dismiss_first_start_cards());
  page("location.hash = 'discover';");
  ASSERT_TRUE(shown("[data-screen=discover]"));
  page("document.querySelector('.cshell').scrollTop = 260;");
  const bool software = page("return window.__CORVANE_SOFTWARE_GL__ === true;") == Json{{"ok", true}};
  EXPECT_EQ(page("const s = getComputedStyle(document.querySelector('.nav'));"
                 " return [s.backgroundColor, document.querySelector('.level-badge').textContent];"),
            (Json{{"ok", {software ? "rgb(8, 5, 16)" : "rgba(8, 5, 16, 0.72)", "LV 3 · 1,240 XP"}}}));
  keep_screenshot("page-nav-over-scrolled-page.png");
  page("document.querySelector('.cshell').scrollTop = 0;");
}

// A title of 130 characters stays on two lines, whole on hover; at the
// smallest window (900 × 600) the deck and its buttons fit without
// scrolling.  The studio at that size is kept as a picture.
TEST_F(PageTest, TheDeckFitsTheSmallestWindowUnderALongTitle) {
  const std::string long_title =
      "An Endless Night Drive Through The Neon Rain Of A City That Never Sleeps And The Radio That Plays Our Song "
      "Again And Again Forever";
  ASSERT_EQ(long_title.size(), 130u);
  ASSERT_EQ(make_jam({{long_title + ".wav", 124.0, 9}, {"Low Tide.wav", 126.0, 2}}).size(), 2u);
  const std::string title_lines = R"(
    const title = document.querySelector('.deck-title');
    return [Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight)),
            title.title];
  )";
  EXPECT_EQ(page(title_lines), (Json{{"ok", {2, long_title + " × Low Tide"}}}));
  page("await new Promise((r) => setTimeout(r, 900));");
  keep_screenshot("page-jam-deck-130-character-title.png");

  ASSERT_TRUE(resize(900, 600));
  const std::string fits = R"(
    const frame = document.querySelector('.cshell');
    const buttons = [...document.querySelectorAll('[data-screen=jam] button')];
    return [frame.scrollHeight <= frame.clientHeight,
            buttons.filter((b) => b.getBoundingClientRect().bottom > innerHeight).map((b) => b.textContent)];
  )";
  EXPECT_EQ(page(fits), (Json{{"ok", {true, Json::array()}}})) << page("return [innerWidth, innerHeight];").dump();
  EXPECT_EQ(page(title_lines)["ok"][0], 2);
  RecordProperty("viewport_at_900x600", page("return innerWidth + 'x' + innerHeight;")["ok"].get<std::string>());
  page("await new Promise((r) => setTimeout(r, 900));");
  keep_screenshot("page-jam-deck-900x600.png");

  ASSERT_EQ(click("Shape it →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-overlay=studio]"));
  EXPECT_EQ(page(R"(
    const titles = document.querySelector('.studio-sources');
    return [Math.round(titles.getBoundingClientRect().height / parseFloat(getComputedStyle(titles).lineHeight)),
            titles.title];
  )"),
            (Json{{"ok", {2, long_title + " × Low Tide"}}}));
  keep_screenshot("page-studio-900x600.png");
  page("document.querySelector('[data-overlay=studio]').scrollTop = 1e6;");
  keep_screenshot("page-studio-900x600-exports.png");
  ASSERT_EQ(click("← Back to CD"), (Json{{"ok", true}}));
  EXPECT_TRUE(resize(1200, 800));
}

// A save dialog opened on a bare file name starts in the music folder that
// the user set, so Return alone saves the mix there.
TEST_F(PageTest, TheSaveDialogStartsInTheUsersMusicFolder) {
  fs::create_directories(h().home / ".config");
  std::ofstream(h().home / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  ASSERT_EQ(make_jam({{"Harbour Dawn.wav", 124.0, 9}, {"Salt Air.wav", 126.0, 4}}).size(), 2u);
  ASSERT_EQ(click("Shape it →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-overlay=studio]"));
  page("document.querySelector('[data-export=wav]').click();");
  ASSERT_TRUE(answer_save_dialog(std::nullopt));
  ASSERT_TRUE(h().wait_for("!document.querySelector('[data-studio=message]').textContent.startsWith('Exporting')"));
  const fs::path saved = h().home / "Music" / "Harbour_Dawn-x-Salt_Air.wav";
  EXPECT_EQ(page("return document.querySelector('[data-studio=message]').textContent;"),
            (Json{{"ok", "WAV → " + saved.string()}}));
  EXPECT_TRUE(fs::is_regular_file(saved));
  ASSERT_EQ(click("← Back to CD"), (Json{{"ok", true}}));
}

// A slip of the save dialog in the studio: the WAV export aimed at a song of
// the library that is in no slot is refused, the message line says why, and
// the song keeps its audio.
TEST_F(PageTest, TheStudioNeverExportsOverASongOfTheLibrary) {
  const fs::path other = h().home / "Music" / "Old Favourite.wav";
  fs::create_directories(other.parent_path());
  testsupport::SongSpec spec;
  spec.seconds = 8.0;
  testsupport::write_float_wav(other, testsupport::make_song(spec));
  ASSERT_TRUE(page("return await corvane.invoke('quick_import', {path: args[0]});", Json::array({other.string()}))
                  .contains("ok"));
  const std::string kept = testsupport::file_contents(other);
  ASSERT_EQ(make_jam({{"Salt Flats.wav", 124.0, 5}, {"Glass Harbour.wav", 126.0, 0}}).size(), 2u);
  ASSERT_EQ(click("Shape it →"), (Json{{"ok", true}}));
  ASSERT_TRUE(shown("[data-overlay=studio]"));
  page("document.querySelector('[data-export=wav]').click();");
  ASSERT_TRUE(answer_save_dialog(other, true));
  const std::string refused = "WAV export failed: path is a song of the library, not overwritten: " + other.string();
  EXPECT_TRUE(h().wait_for("document.querySelector('[data-studio=message]').textContent === " + Json(refused).dump()))
      << page("return document.querySelector('[data-studio=message]').textContent;").dump();
  EXPECT_TRUE(testsupport::file_contents(other) == kept) << "the song was changed";
  page("document.querySelector('[data-overlay=studio]').scrollTop = 1e6;");
  keep_screenshot("page-studio-export-refused.png");
  ASSERT_EQ(click("← Back to CD"), (Json{{"ok", true}}));
}

// A tmpfs of `bytes` at `place`, mounted where the window's program sees
// it (it runs outside this test's process, so no private namespace will
// do) and unmounted when this goes; mounted() is false without the right
// to mount.
class SmallDisk {
 public:
  SmallDisk(const fs::path& place, std::size_t bytes) : place_(place) {
    fs::create_directories(place);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("none", place.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(place_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path place_;
  bool mounted_ = false;
};

constexpr const char* kPressed = "[...document.querySelectorAll('button')].some((b) => b.textContent === 'Pressed ✓')";

// The CD folder on a disk too small for the CD: the deck says why, in the
// back end's words, nothing is left in the folder and the Vault has no CD.
TEST_F(PageTest, APressOnAFullDiskSaysWhyAndAddsNoCd) {
  ASSERT_EQ(make_jam({{"Full Moon.wav", 124.0, 9}, {"Empty Room.wav", 126.0, 4}}).size(), 2u);
  const fs::path folder = h().data / "corvane";
  SmallDisk disk(folder, 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a tmpfs";
  ASSERT_EQ(click("Press this CD"), (Json{{"ok", true}}));
  ASSERT_TRUE(h().wait_for("document.querySelector('.deck-message')", 30s));
  EXPECT_EQ(
      page("return [document.querySelector('h1').textContent, document.querySelector('.deck-message').textContent,"
           " getComputedStyle(document.querySelector('.deck-message')).color, !!document.querySelector('.deck-serial'),"
           " [...document.querySelectorAll('.deck-actions button')].map((b) => [b.textContent, b.disabled])];"),
      (Json{{"ok",
             {"Your jam is ready.", "Couldn’t press this CD: Export error: WAV: write failed: No space left on device",
              "rgb(255, 26, 46)", false,
              Json::array({Json::array({"Press this CD", false}), Json::array({"Shape it →", false})})}}}));
  EXPECT_TRUE(fs::is_empty(folder)) << "the failed press left a file";
  keep_screenshot("page-jam-press-on-full-disk.png");
  page("location.hash = 'vault';");
  ASSERT_TRUE(shown("[data-screen=vault]"));
  EXPECT_EQ(page("return document.querySelectorAll('.cd-tile').length;"), (Json{{"ok", 0}}));
}

// Two CDs pressed, the file of the second deleted, the program quit and
// opened again: the Vault shows the first, the index no longer lists the
// second, and a click on the CD plays its file.
TEST_F(PageTest, PressedCdsComeBackAfterARestartAndPlay) {
  ASSERT_TRUE(dismiss_first_start_cards());
  const Imported songs = import_songs({{"Kept Forever.wav", 124.0, 9}, {"Vinyl Days.wav", 126.0, 4}});
  ASSERT_EQ(songs.ids.size(), 2u);
  std::vector<std::string> serials;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pick_and_make(songs.ids));
    ASSERT_EQ(click("Press this CD"), (Json{{"ok", true}}));
    ASSERT_TRUE(h().wait_for(kPressed, 30s))
        << page("return document.querySelector('.deck-message')?.textContent;").dump();
    serials.push_back(page("return document.querySelector('.deck-serial').textContent;")["ok"].get<std::string>());
  }
  const fs::path folder = h().data / "corvane";
  const fs::path index = folder / "pressed-cds.json";
  for (const std::string& serial : serials) ASSERT_TRUE(fs::is_regular_file(folder / (serial + ".wav"))) << serial;
  // The index is written once the page has taken the press in.
  const auto listed = [&](const std::string& serial) {
    return fs::exists(index) && testsupport::file_contents(index).find(serial) != std::string::npos;
  };
  for (int i = 0; i < 100 && !listed(serials[1]); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(listed(serials[0]) && listed(serials[1]));
  fs::remove(folder / (serials[1] + ".wav"));

  auto restarted = h().restart();
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  ASSERT_TRUE(h().wait_for("document.body && document.body.dataset.bridge === 'ready'"));
  page("location.hash = 'vault';");
  ASSERT_TRUE(h().wait_for("document.querySelector('.cd-tile')", 20s));
  EXPECT_EQ(page("return [...document.querySelectorAll('.cd-tile')].map((t) =>"
                 " [t.querySelector('.tile-name').textContent, t.querySelector('.tile-meta').textContent]);"),
            (Json{{"ok", Json::array({Json::array({"Kept Forever × Vinyl Days", serials[0]})})}}));
  for (int i = 0; i < 100 && listed(serials[1]); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(listed(serials[0]));
  EXPECT_FALSE(listed(serials[1])) << testsupport::file_contents(index);

  const Json played = page(R"(
    const tile = document.querySelector(`[data-cd='${args[0]}']`);
    tile.scrollIntoView({ block: 'center' });
    tile.click();
    const audio = document.querySelector('[data-screen=vault] audio');
    for (const end = Date.now() + 20000; !(audio.currentTime > 0.3) && !audio.error && Date.now() < end;)
      await new Promise((r) => setTimeout(r, 50));
    return [audio.src.startsWith('blob:'), audio.error?.code ?? null, audio.currentTime > 0.3,
            tile.classList.contains('playing')];
  )",
                           Json::array({serials[0]}));
  EXPECT_EQ(played, (Json{{"ok", {true, nullptr, true, true}}}));
  keep_screenshot("page-vault-pressed-cd-playing.png");
  EXPECT_EQ(
      page("const tile = document.querySelector(`[data-cd='${args[0]}']`); tile.click();"
           " await new Promise((r) => setTimeout(r, 100));"
           " return [tile.classList.contains('playing'), document.querySelector('[data-screen=vault] audio').paused];",
           Json::array({serials[0]})),
      (Json{{"ok", {false, true}}}));
}

TEST_F(PageTest, AfterARestartTheWelcomeCardAndTheAnnouncementStayDismissed) {
  // The web view writes local storage to disk on its own schedule.
  std::this_thread::sleep_for(1500ms);
  auto restarted = h().restart();
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  ASSERT_TRUE(h().wait_for("document.body && document.body.dataset.bridge === 'ready'"));
  ASSERT_TRUE(shown("[data-screen=vault]"));
  EXPECT_EQ(page("await new Promise((r) => setTimeout(r, 1500));"
                 "return [!!document.querySelector('[data-overlay=welcome]'),"
                 " !!document.querySelector('[data-overlay=announcement]')];"),
            (Json{{"ok", {false, false}}}));
  EXPECT_EQ(storage("corvane.onboarded"), (Json{{"ok", "1"}}));

  // "First disc? Show me how" brings the card back at any time.
  EXPECT_EQ(click("First disc? Show me how"), (Json{{"ok", true}}));
  EXPECT_TRUE(shown("[data-overlay=welcome]"));
}

}  // namespace
}  // namespace shell_test
