// The native end of the page's bridge without a window: how a request's
// envelope is read on the window's thread, well-formed or hostile, what the
// command handler receives, and what the page is answered.
#include "desktop/shell/page_bridge.h"

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/shell/page_request.h"
#include "platform/dirs.h"

#include "tests/support/file_contents.h"

namespace desktop::shell {
namespace {

namespace fs = std::filesystem;
using testsupport::file_contents;

// Expected for an envelope that cannot be read. An unknown op or command in a readable envelope
// gets an error text of its own.
const std::string kMalformed = R"({"error":"malformed bridge request"})";

// One command as the handler saw it. The arguments are kept as raw text, so a comparison also
// notices changed spacing or number spelling.
struct Call {
  std::string name;
  std::string args_json;
  friend bool operator==(const Call&, const Call&) = default;
};

// The bridge over a recording command handler, on a thread that plays the
// window's: answers sent to the main thread arrive through its loop.
class Bridge {
 public:
  explicit Bridge(std::vector<fs::path> roots = {}, WriteCheck check = {})
      : scope_(roots),
        bridge_([this](CommandCall call) { return handle(std::move(call)); }, scope_, EventSink(),
                [] { return nullptr; }, std::move(check)) {
    // Owning the default context makes this thread the main one for GLib: it may iterate the loop,
    // and answers queued from other threads wait until it does. The same thread has to release it,
    // so a Bridge must be destroyed where it was made.
    g_main_context_acquire(g_main_context_default());
  }
  ~Bridge() { g_main_context_release(g_main_context_default()); }

  // The answer to `message`, waited for.
  std::string answer(std::string message) {
    // The callback writes to these locals by reference, so the function must not return before the
    // answer has come.
    std::optional<std::string> envelope;
    int answers = 0;
    bridge_.receive(std::move(message), [&](const std::string& e) {
      envelope = e;
      ++answers;
    });
    while (!envelope) g_main_context_iteration(nullptr, TRUE);
    // The blocking loop above stops at the first answer. This one runs whatever else is already
    // queued, so that a second answer to the same message would be counted.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(answers, 1);
    return *envelope;
  }

  std::vector<Call> calls;

 private:
  // "echo" answers 1, "fails" throws, any other name is unknown.
  bool handle(CommandCall call) {
    // Recorded before the outcome is chosen, so commands that fail or are unknown show up in calls
    // too.
    calls.push_back({call.name, call.args_json});
    if (call.name == "fails") throw std::runtime_error("handler broke");
    if (call.name != "echo") return false;
    // The reply is JSON text that goes into the envelope as it is: "1" reaches the page as
    // {"ok":1}.
    call.reply(std::string("1"));
    return true;
  }

  // Must stay declared before bridge_, whose constructor receives it: members are built in the
  // order of declaration and destroyed in reverse.
  FileScope scope_;
  PageBridge bridge_;
};

// Only the envelope's own members are interpreted. Arguments go on as the text between their
// delimiters, so 2.50 does not become 2.5 and a key doubled inside args passes, though one doubled
// in the envelope is refused. Missing or null arguments reach the handler as {}.
TEST(PageBridge, TheEnvelopeIsReadAndTheArgumentsPassOnAsThePageSentThem) {
  struct Case {
    std::string message;
    std::optional<Call> call;  // what the handler receives
    std::string answer;
  };
  const std::string ok = R"({"ok":1})";
  const Case cases[] = {
      {R"({"op":"invoke","name":"echo","args":{"a":[1,2.50],"b":"x\"y"}})",
       Call{"echo", R"({"a":[1,2.50],"b":"x\"y"})"}, ok},
      {R"({"op":"invoke","name":"echo"})", Call{"echo", "{}"}, ok},
      {R"({"op":"invoke","name":"echo","args":null})", Call{"echo", "{}"}, ok},
      {R"({"op":"invoke","name":"echo","args":[1]})", Call{"echo", "[1]"}, ok},
      {" {\n \"args\" : { \"a\" : 1 } ,\t\"name\":\"echo\", \"op\" : \"invoke\" } ", Call{"echo", R"({ "a" : 1 })"},
       ok},
      // Escapes in the keys and the name read as their text.
      {R"({"\u006fp":"inv\u006fke","na\u006de":"ech\u006f"})", Call{"echo", "{}"}, ok},
      {R"({"op":"invoke","name":"caf\u00e9"})", Call{"caf\xc3\xa9", "{}"},
       "{\"error\":\"Command caf\xc3\xa9 not found\"}"},
      {R"({"op":"invoke","name":"nope","args":{}})", Call{"nope", "{}"}, R"({"error":"Command nope not found"})"},
      {R"({"op":"invoke","name":"fails","args":{}})", Call{"fails", "{}"}, R"({"error":"handler broke"})"},
      // Members the bridge does not know are stepped over, whatever they
      // hold.
      {R"({"op":"invoke","name":"echo","extra":{"deep":[[[{"x":"]"}]]]},"n":-1e9})", Call{"echo", "{}"}, ok},
      // A key given twice, known or not, spelt alike or not, is refused:
      // which of its values counts would be a guess.
      {R"({"op":"write_file","op":"invoke","name":"echo"})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":"nope","name":"echo"})", std::nullopt, kMalformed},
      {R"({"op":"invoke","\u006fp":"invoke","name":"echo"})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":"echo","x":1,"x":1})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":"echo","args":{"a":1,"a":2}})", Call{"echo", R"({"a":1,"a":2})"}, ok},
      // Missing or broken fields.
      {R"({"op":"invoke"})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":null})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":7})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":"\ud800"})", std::nullopt, kMalformed},
      {R"({"name":"echo"})", std::nullopt, kMalformed},
      {R"({"op":["invoke"],"name":"echo"})", std::nullopt, kMalformed},
      {R"({"op":"inv\oke","name":"echo"})", std::nullopt, kMalformed},
      {R"({"op":"fly"})", std::nullopt, R"({"error":"unknown bridge request: fly"})"},
      {R"({"op":"Invoke","name":"echo"})", std::nullopt, R"({"error":"unknown bridge request: Invoke"})"},
      // Not one JSON object.
      {"", std::nullopt, kMalformed},
      {"null", std::nullopt, kMalformed},
      {R"(["invoke","echo"])", std::nullopt, kMalformed},
      {R"("{\"op\":\"invoke\"}")", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":"echo"} {"op":"invoke"})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":"echo","args":{"a":1]})", std::nullopt, kMalformed},
      {R"({"op":"invoke","name":"echo","args":{"a":"1}})", std::nullopt, kMalformed},
  };
  for (const Case& c : cases) {
    // A new bridge for each message, so calls holds what this one caused and nothing older.
    Bridge bridge;
    EXPECT_EQ(bridge.answer(c.message), c.answer) << c.message;
    // Comparing the whole list also catches a command that was run twice.
    EXPECT_EQ(bridge.calls, c.call ? std::vector<Call>{*c.call} : std::vector<Call>{}) << c.message;
  }
}

TEST(PageBridge, EveryTruncationOfARequestIsRefusedWithoutACall) {
  // The string "a\"]" holds an escaped quote and a bracket, so a reader that loses track of
  // strings would close the list too early.
  const std::string whole = R"({"op":"invoke","name":"echo","args":{"list":[1,"a\"]",{"b":null}],"t":true}})";
  Bridge bridge;
  // Starts at the empty text and stops one byte short of the whole, so each proper prefix is
  // tried.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    EXPECT_EQ(bridge.answer(whole.substr(0, length)), kMalformed) << whole.substr(0, length);
  }
  EXPECT_TRUE(bridge.calls.empty());
  // The full text is accepted, which shows that the prefixes were refused for being cut short and
  // for no other flaw.
  EXPECT_EQ(bridge.answer(whole), R"({"ok":1})");
}

TEST(PageBridge, HugeOrDeeplyNestedArgumentsReachTheHandlerUntouched) {
  // Grows in steps of 22 bytes until it reaches 8 MiB, or 8388608 bytes.
  std::string samples = "[";
  while (samples.size() < (8u << 20)) samples += "0.49836254,-0.1234567,";
  // Each step ends in a comma, so a last number is needed before the bracket to keep the list
  // valid.
  samples += "1]";
  // Deep enough that a reader using one call frame per level would run out of stack.
  constexpr std::size_t kDepth = 2'000'000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  for (const std::string& args : {R"({"samples":)" + samples + "}", R"({"nested":)" + deep + "}", deep}) {
    Bridge bridge;
    EXPECT_EQ(bridge.answer(R"({"op":"invoke","name":"echo","args":)" + args + "}"), R"({"ok":1})");
    ASSERT_EQ(bridge.calls.size(), 1u);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, which are
    // megabytes long; the message shows just the first 40 characters.
    EXPECT_TRUE(bridge.calls[0].args_json == args) << args.substr(0, 40);
  }
  // Nesting that never closes, at any depth, is refused.
  for (const std::string& open : {std::string(kDepth, '['), std::string(kDepth, '{'), "[" + samples}) {
    // The third text opens two lists and closes one, so its imbalance shows only after megabytes
    // of valid numbers.
    Bridge bridge;
    EXPECT_EQ(bridge.answer(R"({"op":"invoke","name":"echo","args":)" + open + "}"), kMalformed);
    EXPECT_TRUE(bridge.calls.empty());
  }
}

TEST(PageBridge, FileContentsAreDecodedWhereTheFileIsWritten) {
  platform::ScopedTempDir dir;
  Bridge bridge({dir.path()});
  const std::string text = (dir.path() / "set.txt").string();
  const std::string bytes = (dir.path() / "tag.bin").string();
  const std::string request = R"({"op":"write_text_file","path":")" + text + R"(","contents":"caf\u00e9\n\"x\""})";
  EXPECT_EQ(bridge.answer(request), R"({"ok":null})");
  EXPECT_EQ(file_contents(text), "caf\xc3\xa9\n\"x\"");
  EXPECT_EQ(bridge.answer(R"({"op":"write_file","path":")" + bytes + R"(","base64":"AP97"})"), R"({"ok":null})");
  // "AP97" stands for the sextets 0, 15, 61 and 59, which make the bytes 00 ff 7b. The explicit
  // length is needed because the first byte is a NUL.
  EXPECT_EQ(file_contents(bytes), std::string("\0\xff{", 3));

  // A broken text is refused and the file stays as it was.
  for (const char* contents : {R"("\ud800")", R"("a\qb")", "7", "null"}) {
    // The four values are a lone surrogate, an unknown escape, a number and null. Each must be
    // refused before the file is opened for writing, or the old text would be lost.
    EXPECT_EQ(bridge.answer(R"({"op":"write_text_file","path":")" + text + R"(","contents":)" + contents + "}"),
              kMalformed)
        << contents;
  }
  EXPECT_EQ(bridge.answer(R"({"op":"write_text_file","contents":"x"})"), kMalformed);
  EXPECT_EQ(file_contents(text), "caf\xc3\xa9\n\"x\"");

  // So is anything but base64 as the page's btoa writes it.
  for (const char* base64 : {R"("!!!")", R"("!!!!")", R"("AP9")", R"("AP97=")", R"("AP 97")", R"("AP9
7")",
                             R"("A===")", R"("====")", R"("AP=7")", R"("AP97AP9=AP97")", "null"}) {
    EXPECT_EQ(bridge.answer(R"({"op":"write_file","path":")" + bytes + R"(","base64":)" + base64 + "}"), kMalformed)
        << base64;
  }
  // With the path given twice, neither file may be touched. The empty base64 is valid in itself
  // and would empty whichever file was chosen, so both are checked afterwards.
  EXPECT_EQ(bridge.answer(R"({"op":"write_file","path":")" + bytes + R"(","path":")" + text + R"(","base64":""})"),
            kMalformed);
  EXPECT_EQ(file_contents(bytes), std::string("\0\xff{", 3));
  EXPECT_EQ(file_contents(text), "caf\xc3\xa9\n\"x\"");
  EXPECT_EQ(bridge.answer(R"({"op":"write_file","path":")" + bytes + R"(","base64":"AP8="})"), R"({"ok":null})");
  // "AP8=" gives two bytes where the file had three, so this also shows that a write replaces the
  // old contents and leaves no tail.
  EXPECT_EQ(file_contents(bytes), std::string("\0\xff", 2));
  // An empty string is valid base64 for no bytes and empties the file, unlike the null refused
  // above.
  EXPECT_EQ(bridge.answer(R"({"op":"write_file","path":")" + bytes + R"(","base64":""})"), R"({"ok":null})");
  EXPECT_EQ(file_contents(bytes), "");
  EXPECT_EQ(bridge.answer(R"({"op":"read_text_file","path":"/etc/passwd"})"),
            R"({"error":"forbidden path: /etc/passwd"})");
}

TEST(PageBridge, FolderRequestsReadTheirFlagAndKeepToTheScope) {
  platform::ScopedTempDir dir;
  Bridge bridge({dir.path()});
  // Neither a nor b exists yet, so making b fails unless the parents are made as well.
  const std::string deep = (dir.path() / "a" / "b").string();
  // Extra members in `more` must bring their own leading comma.
  const auto request = [](const std::string& op, const std::string& path, const std::string& more = "") {
    return R"({"op":")" + op + R"(","path":")" + path + "\"" + more + "}";
  };
  // A missing path inside the scope is an ordinary answer of false, not an error.
  EXPECT_EQ(bridge.answer(request("exists", deep)), R"({"ok":false})");
  // Only a JSON true asks for the parents.
  for (const char* flag : {"", R"(,"recursive":"true")", R"(,"recursive":1)", R"(,"recursive":false)"}) {
    // Only the start of the message is compared; the rest of its wording is left open here.
    EXPECT_TRUE(bridge.answer(request("mkdir", deep, flag)).starts_with(R"({"error":"failed to make folder )")) << flag;
  }
  EXPECT_EQ(bridge.answer(request("mkdir", deep, R"(,"recursive":true)")), R"({"ok":null})");
  EXPECT_EQ(bridge.answer(request("exists", deep)), R"({"ok":true})");
  EXPECT_EQ(bridge.answer(request("read_dir", (dir.path() / "a").string())),
            R"({"ok":[{"isDirectory":true,"isFile":false,"isSymlink":false,"name":"b"}]})");
  // Mixes both line endings: the carriage return is stripped with the newline, and the final
  // newline adds no empty third line.
  std::ofstream(dir.path() / "list.txt") << "one\r\ntwo\n";
  EXPECT_EQ(bridge.answer(request("read_text_file_lines", (dir.path() / "list.txt").string())),
            R"({"ok":["one","two"]})");

  // The scope is asked first, so even exists gives no hint about a path outside it. Without a path
  // the request is malformed and not forbidden.
  for (const char* op : {"exists", "mkdir", "read_dir", "read_text_file_lines"}) {
    EXPECT_EQ(bridge.answer(request(op, "/etc")), R"({"error":"forbidden path: /etc"})") << op;
    EXPECT_EQ(bridge.answer(R"({"op":")" + std::string(op) + R"("})"), kMalformed) << op;
  }
  // A message box needs its text.
  EXPECT_EQ(bridge.answer(R"({"op":"ask_dialog","title":"Corvane"})"), kMalformed);
}

// The application tells the bridge what the page must not write (the song
// library's files): a refused file write or folder leaves the disk as it
// was and answers the refusal; the check sees the path as the scope
// resolved it, and is not asked for reads.
TEST(PageBridge, WritesTheCheckRefusesAreNotMade) {
  platform::ScopedTempDir dir;
  const fs::path base = fs::canonical(dir.path());  // as the scope resolves it
  const fs::path db = base / "library.db";
  std::ofstream(db) << "the library";
  // The lock allows the check to be called on a thread other than the test's. The test itself
  // reads the list without it, but only once the answers are in.
  std::mutex mutex;
  std::vector<fs::path> asked;
  Bridge bridge({base}, [&](const fs::path& path) -> std::expected<void, std::string> {
    const std::lock_guard lock(mutex);
    asked.push_back(path);
    const std::string name = path.native();
    // A prefix test, so it also covers names that continue the library's, such as library.db-wal
    // and what lies below it.
    if (name.starts_with(db.native())) return std::unexpected("path is the song library, not overwritten: " + name);
    return {};
  });
  const auto request = [](const std::string& op, const fs::path& path, const std::string& more) {
    return R"({"op":")" + op + R"(","path":")" + path.string() + "\"" + more + "}";
  };
  const auto refusal = [](const fs::path& path) {
    return R"({"error":"path is the song library, not overwritten: )" + path.string() + "\"}";
  };
  // Spelt with a "." in the middle. The refusal has to name the plain path, which shows that the
  // check runs after the scope has resolved it.
  const fs::path spelt = base / "." / "library.db";
  EXPECT_EQ(bridge.answer(request("write_text_file", spelt, R"(,"contents":"page wrote this")")), refusal(db));
  EXPECT_EQ(bridge.answer(request("write_file", db, R"(,"base64":"AP97")")), refusal(db));
  // With recursive set, the parent library.db-wal would be made first. The check must therefore
  // come before any folder is created, and that parent is looked for below.
  EXPECT_EQ(bridge.answer(request("mkdir", db.string() + "-wal/x", R"(,"recursive":true)")),
            refusal(db.string() + "-wal/x"));
  EXPECT_EQ(bridge.answer(request("mkdir", db.string() + "-shm", "")), refusal(db.string() + "-shm"));
  EXPECT_EQ(file_contents(db), "the library");
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
  EXPECT_FALSE(fs::exists(db.string() + "-shm"));
  // One entry for each request, in order; the first is the plain path although the request spelt
  // it differently.
  EXPECT_EQ(asked, (std::vector<fs::path>{db, db, db.string() + "-wal/x", db.string() + "-shm"}));

  // Writes elsewhere go ahead, each asked once; reads are not asked.
  asked.clear();
  EXPECT_EQ(bridge.answer(request("write_text_file", base / "cds.json", R"(,"contents":"[]")")), R"({"ok":null})");
  EXPECT_EQ(bridge.answer(request("mkdir", base / "discs", "")), R"({"ok":null})");
  // The library may still be read, and the list compared below shows that the check was not
  // consulted for it.
  EXPECT_EQ(bridge.answer(request("read_text_file", db, "")), R"({"ok":"the library"})");
  EXPECT_EQ(file_contents(base / "cds.json"), "[]");
  EXPECT_EQ(asked, (std::vector<fs::path>{base / "cds.json", base / "discs"}));
}

// The reader is lenient about types and strict about syntax. A raw value that is absent, null or a
// list means no filter, a name that is not a string becomes empty, and extensions that are not
// strings are skipped. Broken JSON or a bad escape is an error. A doubled name takes the last
// value here, unlike a doubled key in the envelope.
TEST(FilterField, ReadsTheNameAndTheTextExtensions) {
  struct Case {
    std::string raw;
    std::optional<FileFilter> filter;  // nullopt: no filter
    bool malformed = false;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"null", std::nullopt},
      {R"(["wav"])", std::nullopt},
      {R"({"name":"WAV audio","extensions":["wav","WAV"]})", FileFilter{"WAV audio", {"wav", "WAV"}}},
      {R"({"extensions":["wav",3,null,["mp3"],"aiff"]})", FileFilter{"", {"wav", "aiff"}}},
      {R"({"name":5,"extensions":"wav"})", FileFilter{"", {}}},
      {R"({"name":"a","name":"b"})", FileFilter{"b", {}}},
      {R"({"name":"\ud800"})", std::nullopt, true},
      {R"({"extensions":["w\av"]})", std::nullopt, true},
      {R"({"extensions":["wav",]})", std::nullopt, true},
      {R"({"name"})", std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Two layers: the outer one tells whether the text could be read, the inner one whether it
    // held a filter.
    const auto read = filter_field(c.raw);
    EXPECT_EQ(read.has_value(), !c.malformed) << c.raw;
    // Covers the rows without a filter and also a failed read, so that read is not dereferenced
    // below when it holds an error. If a filter was expected, the check above has already reported
    // the failure.
    if (!read || !c.filter) {
      EXPECT_TRUE(!read || !*read) << c.raw;
      continue;
    }
    ASSERT_TRUE(read->has_value()) << c.raw;
    EXPECT_EQ((*read)->name, c.filter->name) << c.raw;
    EXPECT_EQ((*read)->extensions, c.filter->extensions) << c.raw;
  }
}

}  // namespace
}  // namespace desktop::shell
