// End-to-end tests of the shell in a real window: a private X server, the
// WebKit WebDriver server, and the shell (with a small test command table)
// in automation mode, all with a private HOME and data dir.  All cases share
// one WebDriver session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wav.h"
#include "tests/desktop/shell/window/harness.h"
#include "tests/desktop/shell/window/window_suite.h"
#include "tests/support/file_contents.h"
#include "tests/support/songs.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The cases share one page and one set of folders, in the order they are written, so a case that
// changes the window, adds a listener or leaves media playing has to put it back for those after
// it. A body runs only once WindowSuite::SetUp has passed, which means the harness is up and the
// page's bridge is ready.
class WindowTest : public WindowSuite {
 protected:
  static void SetUpTestSuite() {
    start_harness("CORVANE_SHELL_TEST_APP", "corvane-shell-test-app", "window");
    // If data is empty, joining the folder name to it would give a relative path and create the
    // folder in the working directory, hence the test before it.
    if (!h().data.empty()) std::filesystem::create_directories(h().data / "com.corvane.app");
  }

  // Dereferenced without a check, so this is for test bodies, which gtest does not run when SetUp
  // skips or fails.
  WebDriver& driver() { return *h().driver; }
  bool wait_for(const std::string& expression) { return h().wait_for(expression); }
  // Runs the body in the page, where await may be used. A returned value comes back as {"ok":
  // value}, and a string thrown or rejected with as {"error": text, "type": "string"}, so a
  // comparison with the whole object checks the outcome and the value together.
  Json page(const std::string& body, const Json& args = Json::array()) { return h().page(body, args); }
};

TEST_F(WindowTest, ThePageLoadsFromTheEmbeddedFiles) {
  const Json state = page(R"(
    const script = document.querySelector('script[type=module]');
    return {href: location.href, title: document.title, secure: window.isSecureContext,
            script: script && script.src};
  )");
  // A const Json may not be indexed with a key it lacks, so the test has to stop here when the
  // script failed; the dump then shows the error text.
  ASSERT_TRUE(state.contains("ok")) << state.dump();
  const Json& s = state["ok"];
  EXPECT_EQ(s["href"], kPageUrl);
  EXPECT_EQ(s["title"], "Corvane");
  EXPECT_EQ(s["secure"], true);
  // A document without a module script gives null here, and get<std::string> throws on null, which
  // also fails the test.
  EXPECT_TRUE(s["script"].get<std::string>().starts_with("corvane://app/assets/")) << s["script"];
}

// Every typeface file the style sheets name is asked for by the document's
// own preload links, in the fetch mode a font is fetched in: a font found
// only by the first layout is fetched after it, and one preloaded in
// another mode is fetched twice.
TEST_F(WindowTest, ThePageAsksForItsTypefacesWithTheDocument) {
  // Each url() is resolved against its own sheet's address, since relative names count from there,
  // and the Set folds a file named by several rules into one entry. The preloads are not folded,
  // so a file preloaded twice makes the two lists differ. Both sides are sorted because the order
  // of rules and links does not matter.
  const Json fonts = page(R"JS(
    const declared = new Set();
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (!(rule instanceof CSSFontFaceRule)) continue;
        for (const [, url] of rule.style.getPropertyValue('src').matchAll(/url\("?([^")]+\.woff2)"?\)/g)) {
          declared.add(new URL(url, sheet.href).href);
        }
      }
    }
    const preloads = [...document.head.querySelectorAll('link[rel=preload]')];
    return {declared: [...declared].sort(),
            preloaded: preloads.map((l) => [l.href, l.as, l.type, l.crossOrigin]).sort()};
  )JS");
  ASSERT_TRUE(fonts.contains("ok")) << fonts.dump();
  const Json& declared = fonts["ok"]["declared"];
  // Without a lower bound, a scan that found no font rules would compare one empty list with
  // another and pass.
  EXPECT_GE(declared.size(), 10u) << declared;
  Json expected = Json::array();
  for (const Json& url : declared) expected.push_back({url, "font", "font/woff2", "anonymous"});
  EXPECT_EQ(fonts["ok"]["preloaded"], expected);
}

// The 3D disc's scene is a script of its own, which the page fetches only
// where GL is drawn by the GPU (never on the test display): it loads from
// the embedded files as the first script does, and builds the scene.
TEST_F(WindowTest, TheDiscSceneScriptLoadsOnDemand) {
  // The scene script's name is read out of the first script's text, because the part after
  // "discScene-" is matched by pattern and not known here. It is then resolved against the first
  // script's address, as a relative import would be.
  const Json loaded = page(R"JS(
    const src = document.querySelector('script[type=module]').src;
    const first = await (await fetch(src)).text();
    const name = first.match(/discScene-[\w-]+\.js/);
    if (!name) throw 'the first script names no scene script';
    const scene = await import(new URL(name[0], src).href);
    return [typeof scene.createDiscScene, first.includes('WebGLRenderer')];
  )JS");
  // The false says that the text 'WebGLRenderer' does not occur in the first script, so the
  // drawing library has not been pulled into what each start loads.
  EXPECT_EQ(loaded, (Json{{"ok", {"function", false}}}));
}

TEST_F(WindowTest, TheWindowOpensAt1200By800AndKeepsItsMinimumSize) {
  auto rect = driver().window_rect();
  ASSERT_TRUE(rect.has_value()) << rect.error();
  EXPECT_EQ((*rect)["width"], 1200);
  EXPECT_EQ((*rect)["height"], 800);

  // The request is below the minimum in both directions, so the answer shows the size the window
  // really took: at least 900 by 600, not 500 by 400.
  auto shrunk = driver().set_window_rect(500, 400);
  ASSERT_TRUE(shrunk.has_value()) << shrunk.error();
  EXPECT_GE((*shrunk)["width"].get<int>(), 900);
  EXPECT_GE((*shrunk)["height"].get<int>(), 600);
  // The window is shared, and AScreenshotShowsThePage further down expects 1200 by 800, so the
  // size has to be put back here.
  auto restored = driver().set_window_rect(1200, 800);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ((*restored)["width"], 1200);
}

TEST_F(WindowTest, ACommandRoundTripAnswersJson) {
  // These values are the ones a careless encoding would spoil: a fraction, a null inside an
  // object, a two-byte UTF-8 letter, a quote, a backslash and a closing script tag.
  const Json args = {{"bpm", 128.5},
                     {"key", "A minor"},
                     {"zones", {1, 2, 3}},
                     {"nested", {{"ok", true}, {"none", nullptr}}},
                     {"text", "caf\xc3\xa9 \" \\ </script>"}};
  // Json::array wraps the object as the single script argument, so the page finds it whole in
  // args[0].
  const Json echoed = page("return await corvane.invoke('echo', args[0]);", Json::array({args}));
  EXPECT_EQ(echoed, (Json{{"ok", args}}));

  const Json later = page("return await corvane.invoke('answer_later', {value: ['from', 'a', 'worker', 1]});");
  EXPECT_EQ(later, (Json{{"ok", {"from", "a", "worker", 1}}}));

  // Arguments left out reach the command as an empty object, not as null.
  const Json no_args = page("return await corvane.invoke('echo');");
  EXPECT_EQ(no_args, (Json{{"ok", Json::object()}}));
}

TEST_F(WindowTest, AnUnknownCommandRejectsWithTheBareText) {
  EXPECT_EQ(page("return await corvane.invoke('nope', {});"),
            (Json{{"error", "Command nope not found"}, {"type", "string"}}));
  // Command names are matched with case: echo exists, Echo does not, and the text repeats the name
  // as it was sent.
  EXPECT_EQ(page("return await corvane.invoke('Echo', {});"),
            (Json{{"error", "Command Echo not found"}, {"type", "string"}}));
}

// The five answers come from one script, so the last one, an ordinary invoke, shows that the same
// page and channel still work after the four raw messages.
TEST_F(WindowTest, AHostileMessageIsAnsweredAndTheWindowKeepsWorking) {
  // Posted straight to the channel, past the bridge script; nesting a
  // million deep would overflow the window thread's stack if anything there
  // recursed into it.
  const Json answers = page(R"(
    const post = async (text) => JSON.parse(await window.webkit.messageHandlers.corvane.postMessage(text));
    const deep = '['.repeat(1000000) + ']'.repeat(1000000);
    return [await post('{"op":"invoke","name":"nope","args":' + deep + '}'),
            await post('{"op":"invoke","name":"echo","junk":' + deep + '}'),
            await post('['.repeat(1000000)),
            await post('{"op":"invoke","name":"echo","args":{"a":1}'),
            await corvane.invoke('echo', {after: true})];
  )");
  // Raw posts resolve with the answer object itself, also for an error; it is the bridge script's
  // invoke that turns an error into a rejection and takes the value out of "ok".
  const Json malformed = {{"error", "malformed bridge request"}};
  // The first two messages are well formed, so their depth alone must not refuse them: the unknown
  // name is still reported, and echo ignores "junk" and answers {} for its absent args. The third
  // never closes its arrays and the fourth lacks its last brace, so both are malformed.
  EXPECT_EQ(answers, (Json{{"ok", Json::array({Json{{"error", "Command nope not found"}}, Json{{"ok", Json::object()}},
                                               malformed, malformed, Json{{"after", true}}})}}));
}

TEST_F(WindowTest, AnEventSentFromAWorkerThreadReachesThePage) {
  // The listener is in place before emit is invoked, otherwise the event could pass before anyone
  // hears it and the await would never end. It is taken off again because the page lives on into
  // the next cases.
  const Json received = page(R"(
    let resolve;
    const arrived = new Promise((r) => (resolve = r));
    const unlisten = await corvane.listen('ping', resolve);
    await corvane.invoke('emit', {event: 'ping', payload: {n: 7, text: 'x"y'}});
    const payload = await arrived;
    unlisten();
    return payload;
  )");
  EXPECT_EQ(received, (Json{{"ok", {{"n", 7}, {"text", "x\"y"}}}}));
}

// Writing is allowed in Downloads and in the app's own data folder. Each refusal is checked twice,
// by the error text the page gets and by the absence of the file on disk.
TEST_F(WindowTest, PageFileWritesLandInsideTheScopeAndNowhereElse) {
  const fs::path inside = h().downloads / "from-page.txt";
  const fs::path app_file = h().data / "com.corvane.app" / "crate.json";
  const Json wrote = page(R"(
    await corvane.writeTextFile(args[0], 'dj set list\n');
    await corvane.writeBytes(args[1], new Uint8Array([123, 125]));
    return [await corvane.readTextFile(args[0]), Array.from(await corvane.readFile(args[1]))];
  )",
                          Json::array({inside.string(), app_file.string()}));
  EXPECT_EQ(wrote, (Json{{"ok", {"dj set list\n", {123, 125}}}}));
  EXPECT_EQ(testsupport::file_contents(inside), "dj set list\n");
  // The bytes 123 and 125 are the characters { and }.
  EXPECT_EQ(testsupport::file_contents(app_file), "{}");

  std::ofstream(h().home / "private" / "secret.txt") << "secret";
  // The link lies in Downloads but leads to a folder out of scope, so a check on the path's text
  // alone would let it through; the target has to be resolved first.
  fs::create_directory_symlink(h().home / "private", h().downloads / "escape");
  // One path for each way out: a plain outside path, ".." from either allowed folder, a symbolic
  // link, and a relative path, which is refused as it stands.
  const std::string outside[] = {
      (h().home / "outside.txt").string(),
      (h().downloads / ".." / "outside.txt").string(),
      (h().data / "com.corvane.app" / ".." / ".." / ".." / "outside.txt").string(),
      (h().downloads / "escape" / "outside.txt").string(),
      "outside.txt",
  };
  for (const std::string& path : outside) {
    // The message repeats the path exactly as the page gave it, with its ".." parts and links
    // unresolved.
    EXPECT_EQ(page("return await corvane.writeTextFile(args[0], 'x');", Json::array({path})),
              (Json{{"error", "forbidden path: " + path}, {"type", "string"}}));
  }
  EXPECT_FALSE(fs::exists(h().home / "outside.txt"));
  // This is where the write through the link would have landed.
  EXPECT_FALSE(fs::exists(h().home / "private" / "outside.txt"));

  // The file does exist, so the refusal comes from the scope and not from a failed open.
  const std::string secret = (h().downloads / "escape" / "secret.txt").string();
  EXPECT_EQ(page("return await corvane.readTextFile(args[0]);", Json::array({secret})),
            (Json{{"error", "forbidden path: " + secret}, {"type", "string"}}));
  // The bytes of a file come through the app's scheme, with the same scope
  // and the same error texts.
  const std::string missing = (h().downloads / "missing #1?.bin").string();
  for (const std::string& path : {secret, (h().home / "private" / "secret.txt").string(), std::string("outside.txt")}) {
    EXPECT_EQ(page("return await corvane.readFile(args[0]);", Json::array({path})),
              (Json{{"error", "forbidden path: " + path}, {"type", "string"}}));
  }
  // The path is in scope, so the scope check passes and the system's own error shows. The # and ?
  // in the name would end the path of a URL if they were not escaped, and the text would then name
  // another file.
  EXPECT_EQ(page("return await corvane.readFile(args[0]);", Json::array({missing})),
            (Json{{"error", "failed to read " + missing + ": No such file or directory"}, {"type", "string"}}));
}

TEST_F(WindowTest, FolderAndLineRequestsKeepToTheSameScope) {
  // Neither level exists yet, so mkdir has to create both, which needs the recursive option.
  const fs::path crate = h().downloads / "crate" / "2024";
  // CRLF and LF endings are mixed: the lines must come back without either, and the last line
  // break must not add an empty line.
  std::ofstream(h().downloads / "tracks.m3u") << "#EXTM3U\r\n/music/a.mp3\r\n/music/b.mp3\n";
  const Json done =
      page(R"(
    const before = await corvane.exists(args[0]);
    await corvane.mkdir(args[0], {recursive: true});
    await corvane.writeTextFile(args[0] + '/set.txt', 'x');
    return [before, await corvane.exists(args[0]), await corvane.readDir(args[1]),
            await corvane.readTextFileLines(args[2])];
  )",
           Json::array({crate.string(), (h().downloads / "crate").string(), (h().downloads / "tracks.m3u").string()}));
  // readDir answers a list of entries, here one, for the folder crate itself; the file set.txt
  // lies a level deeper and does not appear.
  EXPECT_EQ(done, (Json{{"ok",
                         {false,
                          true,
                          {{{"name", "2024"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}},
                          {"#EXTM3U", "/music/a.mp3", "/music/b.mp3"}}}}));
  EXPECT_TRUE(fs::is_regular_file(crate / "set.txt"));

  std::ofstream(h().home / "private" / "notes.txt") << "secret\n";
  const std::string outside_folder = (h().home / "private").string();
  const std::string outside_file = (h().home / "private" / "notes.txt").string();
  const std::string made = (h().home / "made-by-page").string();
  // attempt turns a rejection into a plain value, so one refusal does not end the script before
  // the others are tried.
  const Json refused = page(R"(
    const attempt = (p) => p.then(() => 'allowed', (e) => e);
    return [await attempt(corvane.exists(args[0])), await attempt(corvane.readDir(args[1])),
            await attempt(corvane.readTextFileLines(args[2])), await attempt(corvane.mkdir(args[3]))];
  )",
                            Json::array({outside_file, outside_folder, outside_file, made}));
  // Even exists is refused outside the scope, for a file that is there, so the page cannot learn
  // from the answer whether it exists.
  EXPECT_EQ(refused, (Json{{"ok",
                            {"forbidden path: " + outside_file, "forbidden path: " + outside_folder,
                             "forbidden path: " + outside_file, "forbidden path: " + made}}}));
  EXPECT_FALSE(fs::exists(made));
}

TEST_F(WindowTest, ThePageLoadsNothingFromOutside) {
  // The violation listener has to come before the first element is added. The reports arrive later
  // as events, which is why the script waits 300 ms before it reads them.
  const Json blocked = page(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const script = document.createElement('script');
    script.src = 'https://scripts.example.com/x.js';
    document.head.appendChild(script);
    const style = document.createElement('link');
    style.rel = 'stylesheet';
    style.href = 'https://fonts.example.com/css';
    document.head.appendChild(style);
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(inline);
    await new Promise((r) => setTimeout(r, 300));
    // A refused style sheet would hold back the page's rendering.
    for (const planted of [script, style, inline]) planted.remove();
    return [violations.map((d) => d.split('-')[0]).sort(), window.__inlineRan === true];
  )");
  // Directive names are cut at the first hyphen, so script-src and script-src-elem both count as
  // "script". Two come from scripts, the outside one and the inline one, and one from the style
  // sheet; the false says that the inline code did not run.
  EXPECT_EQ(blocked, (Json{{"ok", {{"script", "script", "style"}, false}}}));
}

TEST_F(WindowTest, LocalFilesAreServedWithByteRanges) {
  // The space and the # have to be escaped by assetUrl, or the request would stop at "my clip ".
  const fs::path clip = h().downloads / "my clip #1.bin";
  std::ofstream(clip) << "0123456789";
  std::ofstream(h().home / "private" / "hidden.bin") << "hidden";
  const Json fetched = page(R"(
    const get = async (path, range) => {
      const response = await fetch(corvane.assetUrl(path), range ? {headers: {Range: range}} : {});
      return {status: response.status, type: response.headers.get('Content-Type'),
              range: response.headers.get('Content-Range'), body: await response.text()};
    };
    return [await get(args[0]), await get(args[0], 'bytes=2-5'), await get(args[0], 'bytes=-3'),
            await get(args[0], 'bytes=50-'), await get(args[1])];
  )",
                            Json::array({clip.string(), (h().home / "private" / "hidden.bin").string()}));
  ASSERT_TRUE(fetched.contains("ok")) << fetched.dump();
  const Json& r = fetched["ok"];
  EXPECT_EQ(r[0]["status"], 200);
  EXPECT_EQ(r[0]["body"], "0123456789");
  EXPECT_EQ(r[0]["type"], "application/octet-stream");
  // Both ends of a range count: 2-5 of the ten bytes is four bytes, "2345". The form -3 below
  // means the last three, "789".
  EXPECT_EQ(r[1]["status"], 206);
  EXPECT_EQ(r[1]["body"], "2345");
  EXPECT_EQ(r[1]["range"], "bytes 2-5/10");
  EXPECT_EQ(r[2]["status"], 206);
  EXPECT_EQ(r[2]["body"], "789");
  // A range starting at 50 lies past the ten bytes, so nothing can be sent; the answer gives the
  // length alone, with a star in place of the range.
  EXPECT_EQ(r[3]["status"], 416);
  EXPECT_EQ(r[3]["range"], "bytes */10");
  EXPECT_EQ(r[4]["status"], 403);
  EXPECT_EQ(r[4]["body"], "forbidden path: " + (h().home / "private" / "hidden.bin").string());
}

// A page and a script planted in a local-file folder (the temp folder, which
// anyone may write, or Downloads) are served as bytes, never as a document
// or a script of the app's origin: whatever way the page is led to them,
// neither runs, so neither gets near the bridge.
TEST_F(WindowTest, APlantedLocalPageOrScriptNeverRuns) {
  const fs::path html = h().downloads / "evil.html";
  const fs::path js = h().downloads / "evil.js";
  const fs::path css = h().downloads / "evil.css";
  const fs::path svg = h().downloads / "evil.svg";
  const fs::path by_html = h().downloads / "written-by-evil-html.txt";
  const fs::path by_js = h().downloads / "written-by-evil-js.txt";
  // The path goes through Json's dump, which makes it a quoted and escaped literal that can stand
  // in the script text.
  const auto write_through_bridge = [](const fs::path& target) {
    return "window.webkit.messageHandlers.corvane.postMessage(JSON.stringify({op: 'write_text_file', path: " +
           Json(target.string()).dump() + ", contents: 'x'}));";
  };
  // The page would leave two traces if it ran: its inline script writes by_html, and evil.js,
  // which it loads by a relative address, writes by_js.
  std::ofstream(html) << "<!doctype html><html><body><script>" << write_through_bridge(by_html)
                      << "</script><script src=\"evil.js\"></script></body></html>";
  // In a worker there is no document and no bridge; it says that it ran.
  std::ofstream(js) << "self.__evilRan = true;\n"
                    << "if (typeof document === 'undefined') postMessage('ran'); else " << write_through_bridge(by_js)
                    << "\n";
  std::ofstream(css) << "body { outline: 7px solid red; }";
  std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>" << write_through_bridge(by_html)
                     << "</script></svg>";

  // The ways in are tried one after another: navigation, a new window, a frame, scripts, a worker
  // and a style sheet. Each load settles on a word, and a timer gives 'no answer' after 3 s, so a
  // load that never reports cannot hang the script. The page must survive the navigations at the
  // start for the rest to run at all.
  const Json tried = page(R"(
    const [html, js, css, svg] = args.map((p) => corvane.assetUrl(p));
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    const element = (tag, props) => new Promise((resolve) => {
      const node = Object.assign(document.createElement(tag), props);
      node.onload = () => resolve('loaded');
      node.onerror = () => resolve('refused');
      document.head.appendChild(node);
      setTimeout(() => resolve('no answer'), 3000);
    });
    const tried = {};
    location.href = html;
    await pause(400);
    location.href = svg;
    await pause(400);
    tried.href = location.href;
    window.open(html);
    const frame = document.createElement('iframe');
    frame.src = html;
    document.body.appendChild(frame);
    await pause(400);
    tried.frame = frame.contentWindow.location.href;
    frame.remove();
    tried.classic = await element('script', {src: js});
    tried.module = await element('script', {src: js, type: 'module'});
    tried.imported = await import(js).then(() => 'loaded', () => 'refused');
    tried.worker = await new Promise((resolve) => {
      const worker = new Worker(js);
      worker.onmessage = () => resolve('ran');
      worker.onerror = () => resolve('refused');
      setTimeout(() => resolve('no answer'), 3000);
    });
    tried.style = await element('link', {rel: 'stylesheet', href: css});
    tried.outline = getComputedStyle(document.body).outlineWidth;
    tried.ran = self.__evilRan === true;
    const headers = async (url) => {
      const r = await fetch(url);
      return [r.headers.get('Content-Type'), r.headers.get('X-Content-Type-Options'),
              r.headers.get('Content-Security-Policy')];
    };
    tried.answers = [await headers(html), await headers(js), await headers(svg)];
    tried.page = await headers(location.href);
    tried.bridge = corvane.inShell();
    return tried;
  )",
                          Json::array({html.string(), js.string(), css.string(), svg.string()}));
  // A write under way may finish after the script has answered, so it gets time to show. The files
  // are looked at before the ASSERT on the answer, so they are checked even if the page was lost.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(by_html));
  EXPECT_FALSE(fs::exists(by_js));
  ASSERT_TRUE(tried.contains("ok")) << tried.dump();
  const Json& t = tried["ok"];
  EXPECT_EQ(t["href"], kPageUrl);
  EXPECT_EQ(t["frame"], "about:blank");
  // "refused" is asked for, and 'no answer' does not pass: the load must end in an error, not
  // merely stay silent.
  for (const char* load : {"classic", "module", "imported", "worker", "style"}) {
    EXPECT_EQ(t[load], "refused") << load;
  }
  EXPECT_NE(t["outline"], "7px");
  EXPECT_EQ(t["ran"], false);
  // The same three headers go out for the page, the script and the picture: a type that is neither
  // HTML nor script, nosniff so that the type is not guessed from the content, and a policy that
  // allows no loads and sandboxes a document.
  const Json data = {"application/octet-stream", "nosniff", "default-src 'none'; sandbox"};
  EXPECT_EQ(t["answers"], (Json{data, data, data}));
  EXPECT_EQ(t["page"][0], "text/html; charset=utf-8");
  EXPECT_EQ(t["page"][1], "nosniff");
  EXPECT_TRUE(t["page"][2].get<std::string>().starts_with("default-src 'self' corvane:; script-src 'self' corvane:;"))
      << t["page"];
  EXPECT_EQ(t["bridge"], true);
}

// A preview that the page may not read whole (Music lies in the local-file
// scope only) still plays from its asset URL, as the jam's fallback plays
// it: a WAV the size of a jam's preview (larger than one range answer) and
// an MP3, from the start and after a seek near the end.
TEST_F(WindowTest, AudioPlaysFromItsAssetUrl) {
  const fs::path music = h().home / "Music";
  fs::create_directories(music);
  testsupport::SongSpec spec;
  // Long enough for the size wanted below: at 44.1 kHz, 38 s of 16-bit stereo is 38 * 44100 * 4 =
  // 6,703,200 bytes.
  spec.seconds = 38.0;
  const testsupport::Stereo song = testsupport::make_song(spec);
  std::vector<std::int16_t> interleaved;
  for (std::size_t i = 0; i < song.frames(); ++i) {
    // write_wav gets the two channels sample by sample, left first. A factor of 32000 keeps a
    // sample of 1.0 within the 16-bit limit of 32767.
    for (float v : {song.left[i], song.right[i]}) interleaved.push_back(static_cast<std::int16_t>(v * 32000.0f));
  }
  const fs::path wav = music / "preview #1.wav";
  ASSERT_TRUE(platform::write_wav(wav, 2, song.sample_rate, std::span<const std::int16_t>(interleaved)));
  ASSERT_GT(fs::file_size(wav), 6'000'000u);
  const fs::path mp3 = music / "preview.mp3";
  ASSERT_TRUE(testsupport::ffmpeg_encode(wav, mp3, {"-codec:a", "libmp3lame", "-b:a", "192k"}));

  for (const auto& [file, type] : {std::pair{wav, "audio/wav"}, std::pair{mp3, "audio/mpeg"}}) {
    // canplay may have fired before the script listens for it, so readyState is asked first;
    // waiting for an event already past would end in the 10 s rejection. The seek to 34 leaves 4 s
    // of sound, more than the half second over which advances measures. The pause in finally keeps
    // the shared page quiet after a failure too.
    const Json played = page(R"(
      const read = await corvane.readFile(args[0]).then(() => 'read', (e) => e);
      const url = await corvane.playableAssetUrl(args[0], args[1]);
      // Loaded as the page's players load it.
      const audio = new Audio();
      audio.preload = 'metadata';
      audio.src = url;
      const until = (event) => new Promise((resolve, reject) => {
        audio.addEventListener(event, resolve, {once: true});
        audio.addEventListener('error', () => reject('media error ' + audio.error?.code), {once: true});
        setTimeout(() => reject('no ' + event + ' in 10 s'), 10000);
      });
      const advances = async () => {
        const start = audio.currentTime;
        await new Promise((r) => setTimeout(r, 500));
        return audio.currentTime > start + 0.1;
      };
      try {
        if (!url.startsWith('blob:')) return [read, url];
        // As the page does: play once the player can, not while it loads.
        if (audio.readyState < 3) await until('canplay');
        await audio.play();
        const fromStart = await advances();
        audio.currentTime = 34;
        await until('seeked');
        const afterSeek = await advances();
        return [read, url.split(':')[0], Math.round(audio.duration), fromStart, afterSeek, audio.currentTime > 34];
      } finally {
        audio.pause();
      }
    )",
                             Json::array({file.string(), type}));
    // The first entry is the refusal of readFile, which shows that the file plays although the
    // page may not read it.
    EXPECT_EQ(played, (Json{{"ok", {"forbidden path: " + file.string(), "blob", 38, true, true, true}}})) << file;
  }
}

TEST_F(WindowTest, AScreenshotShowsThePage) {
  // A screenshot right after a change can be stale: wait two frames.
  ASSERT_EQ(page("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;"),
            (Json{{"ok", 1}}));
  EXPECT_EQ(page("return window.innerWidth;"), (Json{{"ok", 1200}}));  // the page fills the window's width
  auto png = h().screenshot();
  ASSERT_TRUE(png.has_value()) << png.error();
  // The size of the picture is read from bytes 16 to 23, so the data has to reach past them.
  ASSERT_GT(png->size(), 24u);
  // PNG numbers are big-endian: 00 00 04 B0 is 4 * 256 + 176 = 1200. The cast to unsigned char
  // comes first because a plain char may be signed, and a byte such as B0 would then spread its
  // sign over the upper bits.
  const auto be32 = [&](std::size_t at) {
    return (unsigned(static_cast<unsigned char>((*png)[at])) << 24) |
           (unsigned(static_cast<unsigned char>((*png)[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>((*png)[at + 2])) << 8) |
           unsigned(static_cast<unsigned char>((*png)[at + 3]));
  };
  // Eight bytes of signature, four of chunk length and four of chunk name come before the width,
  // which puts it at 16 and the height at 20.
  EXPECT_EQ(be32(16), 1200u);  // IHDR width and height: the whole window
  EXPECT_EQ(be32(20), 800u);
  EXPECT_GT(png->size(), 1000u);
  std::ofstream(h().artifacts / "window.png", std::ios::binary) << *png;
}

// Also other spellings of the page's own address: APP is an origin of its
// own, and %69 a path the web view does not take for the page's.
TEST_F(WindowTest, NavigationAwayFromTheAppIsRefused) {
  // The mark on window is lost when a new document loads, even one at the same address, so it
  // tells staying from reloading, which location.href alone cannot.
  const Json stayed = page(R"(
    window.__stayed = true;
    const after = [];
    for (const address of args) {
      location.href = address;
      await new Promise((r) => setTimeout(r, 300));
      after.push([location.href, window.__stayed === true, typeof window.__CORVANE__]);
    }
    return after;
  )",
                           Json::array({"file:///etc/hostname", "corvane://elsewhere/index.html",
                                        "corvane://app/%69ndex.html", "corvane://APP/index.html"}));
  const Json same = {kPageUrl, true, "object"};
  EXPECT_EQ(stayed, (Json{{"ok", {same, same, same, same}}}));
}

}  // namespace
}  // namespace shell_test
