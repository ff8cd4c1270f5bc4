// The cloud phrase search against a local PostgREST stand-in: the requests'
// parameters and headers, the fallback from request 1 to requests 2 and 3,
// and which answers are errors and which only lose the song names.
#include "desktop/online/phrase_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dirs.h"
#include "platform/http.h"
#include "tests/support/http_stub.h"
#include "tests/support/scoped_env.h"

namespace {

namespace online = desktop::online;
using testsupport::StubAnswer;

// The fields are filled by position: status, reason, body, declared length and a flag. No declared
// length is set here, which is the one field where cut_short differs.
StubAnswer ok(std::string body) { return {200, "OK", std::move(body), std::nullopt, false}; }
StubAnswer refused(int status, std::string reason, std::string body = "") {
  return {status, std::move(reason), std::move(body), std::nullopt, false};
}
// Announces far more than it sends, then closes: the body cannot be read.
StubAnswer cut_short(int status, std::string reason, std::string body) {
  // 65536 is far above the length of the bodies the tests pass in, so the client waits for bytes
  // that never come, and the transfer fails after the status and headers have been read.
  return {status, std::move(reason), std::move(body), 65536, false};
}

// Flattens the rows so that one string comparison covers their count, order and fields. An empty
// title or artist leaves nothing between two bars, as in "4|||p3|Unknown;".
std::string shown(const std::vector<online::PhraseSearchResult>& rs) {
  std::string s;
  for (const auto& r : rs)
    s += std::to_string(r.genius_id) + "|" + r.title + "|" + r.artist + "|" + r.phrase + "|" + r.section_type + ";";
  return s;
}

// Points the settings folder at a temporary directory and the cloud address at the stub. Members
// are built in declaration order, so dir_ has to stay above config_, whose initializer reads
// dir_.path().
class PhraseSearch : public ::testing::Test {
 protected:
  // The settings need stub_.base(), which exists once the members are built. The ofstream is a
  // temporary, so the file is flushed and closed at the end of its statement, before a test body
  // starts a search.
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "com.corvane.app");
    std::ofstream(dir_.path() / "com.corvane.app" / "online.json")
        << R"({"cloud_url":")" + stub_.base() + R"(","cloud_api_key":"k.e.y"})";
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> t;
    for (const auto& r : stub_.requests()) t.push_back(r.target);
    return t;
  }

  platform::ScopedTempDir dir_;
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().string()};
  testsupport::HttpStub stub_;
};

// A space becomes + while &, = and # become %26, %3D and %23, so none of them can end the
// parameter or open a new one. The asterisks stay bare because they are the ilike wildcards. The
// last argument decides whether the song columns are embedded in the select.
TEST(PhraseRequests, ThePhraseStaysInsideItsValue) {
  EXPECT_EQ(online::phrases_request("https://c", "a b&c=d#e", 20, true),
            "https://c/rest/v1/genius_phrases?phrase=ilike.*a+b%26c%3Dd%23e*"
            "&select=phrase%2Csection_type%2Cgenius_id%2C...genius_songs%28title%2Cartist%29&limit=20");
  EXPECT_EQ(online::phrases_request("h", "", 0, false),
            "h/rest/v1/genius_phrases?phrase=ilike.**&select=phrase%2Csection_type%2Cgenius_id&limit=0");
  // The ids keep the order given, signs included; sorting them is not this function's work.
  EXPECT_EQ(online::songs_request("h", {7, -3}),
            "h/rest/v1/genius_songs?genius_id=in.%287%2C-3%29&select=genius_id%2Ctitle%2Cartist");
}

// The two rows carry their song in different shapes, the first in a nested genius_songs object and
// the second as plain columns, and both must be read. A null section type becomes "Unknown", a
// null artist an empty string.
TEST_F(PhraseSearch, RequestOneAnswersWithItsSongs) {
  stub_.answer("/rest/v1/genius_phrases",
               ok(R"([{"phrase":"hold on","section_type":null,"genius_id":5,"genius_songs":{"title":"T","artist":"A"}},
                     {"phrase":"hold me","section_type":"Chorus","genius_id":6,"title":"T6","artist":null}])"));
  auto r = online::search_phrases("hold", 20);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(shown(*r), "5|T|A|hold on|Unknown;6|T6||hold me|Chorus;");
  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_GE(requests[0].headers.size(), 2u);
  // Keeps just the two headers that carry the key, so whatever else the HTTP client sends does not
  // matter. Comparing the whole list also catches a header that is sent twice.
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& h : requests[0].headers) {
    if (h.first == "apikey" || h.first == "Authorization") keyed.push_back(h);
  }
  EXPECT_EQ(keyed,
            (std::vector<std::pair<std::string, std::string>>{{"apikey", "k.e.y"}, {"Authorization", "Bearer k.e.y"}}));
}

TEST_F(PhraseSearch, AnEmptyFirstAnswerIsComplete) {
  stub_.answer("/rest/v1/genius_phrases", ok("[]"));
  auto r = online::search_phrases("x", 3);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  // A second request here would mean that an empty list had been taken for a failure and had
  // started the fallback.
  EXPECT_EQ(stub_.requests().size(), 1u);
}

// The first queued answer refuses request 1 and the second serves request 2. The three rows have
// ids 9, 9 and 4; request 3 asks for each id once in ascending order, 4 then 9, while the result
// keeps the order of the phrases. Id 4 gets no song row, so its names stay empty.
TEST_F(PhraseSearch, ARefusedFirstRequestFallsBackToPhrasesAndSongs) {
  stub_.answer_in_turn("/rest/v1/genius_phrases",
                       {refused(400, "Bad Request"),
                        ok(R"([{"phrase":"p1","genius_id":9},{"phrase":"p2","section_type":"Verse","genius_id":9},
                              {"phrase":"p3","genius_id":4}])")});
  stub_.answer("/rest/v1/genius_songs", ok(R"([{"genius_id":9,"title":"Nine","artist":"N"}])"));
  auto r = online::search_phrases("p", 20);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(shown(*r), "9|Nine|N|p1|Unknown;9|Nine|N|p2|Verse;4|||p3|Unknown;");
  const auto t = targets();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2], "/rest/v1/genius_songs?genius_id=in.%284%2C9%29&select=genius_id%2Ctitle%2Cartist");
}

TEST_F(PhraseSearch, UnreadableAnswersAndTheirOutcomes) {
  // A fractional id makes request 1 unreadable (fallback) and request 2 a
  // parse error.
  stub_.answer("/rest/v1/genius_phrases", ok(R"([{"phrase":"p","genius_id":12.0}])"));
  auto parse = online::search_phrases("p", 20);
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error(), "Parse error: row 1: field `genius_id` is not a signed 64-bit whole number");

  stub_.answer("/rest/v1/genius_phrases", ok("<html>busy</html>"));
  auto garbled = online::search_phrases("p", 20);
  ASSERT_FALSE(garbled);
  // rfind with position 0 tests for a prefix. The parser's own wording follows it and is not
  // pinned down; the size check below just requires that there is some.
  EXPECT_EQ(garbled.error().rfind("Parse error: the answer is not JSON: ", 0), 0u) << garbled.error();
  EXPECT_GT(garbled.error().size(), std::string("Parse error: the answer is not JSON: ").size());

  // Both requests are refused with different codes, which shows that the message reports the
  // second answer and not the first.
  stub_.answer_in_turn("/rest/v1/genius_phrases", {refused(500, "Internal Server Error"),
                                                   refused(401, "Unauthorized", R"({"message":"bad key"})")});
  auto denied = online::search_phrases("p", 20);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), R"(Phrase search failed (401 Unauthorized): {"message":"bad key"})");

  // Request 3 refused or unreadable: the phrases come without song names.
  stub_.answer_in_turn("/rest/v1/genius_phrases",
                       {ok(R"([{"phrase":"p","phrase":"q","genius_id":1}])"), ok(R"([{"phrase":"p","genius_id":1}])")});
  // The first phrase answer above repeats the key "phrase" within a row, which makes it unreadable
  // and leads to request 2. Taking it as it stood could have given "q" as the phrase.
  stub_.answer("/rest/v1/genius_songs", refused(500, "Internal Server Error", R"({"code":"x"})"));
  auto nameless = online::search_phrases("p", 20);
  ASSERT_TRUE(nameless) << nameless.error();
  EXPECT_EQ(shown(*nameless), "1|||p|Unknown;");
}

// Once an answer's head is in, a body that breaks off is handled per
// request: request 1 falls back, request 2 is a parse error (or an empty
// body text after a refusal), request 3 only loses the song names.
TEST_F(PhraseSearch, BodiesCutShort) {
  const std::string rows = R"([{"phrase":"p","genius_id":1}])";
  // The first body stops in the middle of a key. The repeated phrase request and the song request
  // then succeed, which makes three requests in all.
  stub_.answer_in_turn("/rest/v1/genius_phrases", {cut_short(200, "OK", R"([{"phrase":"p","gen)"), ok(rows)});
  stub_.answer("/rest/v1/genius_songs", ok(R"([{"genius_id":1,"title":"One","artist":"A"}])"));
  auto fallback = online::search_phrases("p", 20);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(shown(*fallback), "1|One|A|p|Unknown;");
  EXPECT_EQ(targets().size(), 3u);

  stub_.answer_in_turn("/rest/v1/genius_phrases", {refused(400, "Bad Request"), cut_short(200, "OK", "[{")});
  auto parse = online::search_phrases("p", 20);
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error().rfind("Parse error: ", 0), 0u) << parse.error();
  // A body that could not be read is reported with the reason for the failed read, not as text
  // that is not JSON, even though "[{" would not parse either.
  EXPECT_EQ(parse.error().find("not JSON"), std::string::npos) << parse.error();
  EXPECT_GT(parse.error().size(), std::string("Parse error: ").size());

  stub_.answer_in_turn("/rest/v1/genius_phrases",
                       {refused(400, "Bad Request"), cut_short(422, "Unprocessable Entity", R"({"mess)")});
  auto refused_cut = online::search_phrases("p", 20);
  ASSERT_FALSE(refused_cut);
  // The stub sends "Unprocessable Entity", but the message has "Unprocessable Content": for a
  // registered code the client's own name is used. The partial body is dropped, so nothing follows
  // the colon.
  EXPECT_EQ(refused_cut.error(), "Phrase search failed (422 Unprocessable Content): ");

  stub_.answer_in_turn("/rest/v1/genius_phrases", {refused(400, "Bad Request"), ok(rows)});
  // The broken body already contains the title "One". It must not show up in the result, because a
  // partial song list counts as none.
  stub_.answer("/rest/v1/genius_songs", cut_short(200, "OK", R"([{"genius_id":1,"title":"One")"));
  auto nameless = online::search_phrases("p", 20);
  ASSERT_TRUE(nameless) << nameless.error();
  EXPECT_EQ(shown(*nameless), "1|||p|Unknown;");
}

TEST_F(PhraseSearch, ARefusalShowsTheServersPhraseForAnUnregisteredCode) {
  stub_.answer_in_turn("/rest/v1/genius_phrases", {refused(400, "Bad Request"), refused(418, "I'm a teapot", "tea")});
  auto r = online::search_phrases("p", 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Phrase search failed (418 I'm a teapot): tea");
}

// A redirect to another host (here a second port) would hand the key on
// with the custom apikey header: it is answered as a refusal instead.
TEST_F(PhraseSearch, TheKeyFollowsNoRedirect) {
  testsupport::HttpStub elsewhere;
  // Had the redirect been followed, this empty list would have made the search succeed. The check
  // on elsewhere.requests() also covers a request that was sent but whose answer was ignored.
  elsewhere.answer("/rest/v1/genius_phrases", ok("[]"));
  for (const auto& [status, reason] :
       std::vector<std::pair<int, std::string>>{{302, "Found"}, {307, "Temporary Redirect"}}) {
    StubAnswer moved = refused(status, reason, "moved");
    moved.headers = {{"Location", elsewhere.base() + "/rest/v1/genius_phrases"}};
    stub_.answer("/rest/v1/genius_phrases", moved);
    auto r = online::search_phrases("p", 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Phrase search failed (" + std::to_string(status) + " " + reason + "): moved");
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(PhraseSearchTransport, TheKeyGoesOnlyOverHttpsOrToThisMachine) {
  platform::ScopedTempDir dir;
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  std::filesystem::create_directories(dir.path() / "com.corvane.app");
  // These bases fail for different reasons: plain http to a remote host, a remote name that merely
  // begins with a loopback address, a loopback address with the wrong scheme, an empty value, and
  // a host without a scheme.
  for (const char* base :
       {"http://cloud.example", "http://127.0.0.1.example", "ftp://127.0.0.1", "", "cloud.example"}) {
    std::ofstream(dir.path() / "com.corvane.app" / "online.json")
        << R"({"cloud_url":")" << base << R"(","cloud_api_key":"k"})";
    auto r = online::search_phrases("p", 1);
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error(), online::kCloudNotHttps) << base;
  }
  for (const char* url : {"https://cloud.example", "HTTPS://cloud.example", "http://127.0.0.1:5", "http://127.9.0.1",
                          "http://localhost:3000", "http://[::1]:8"}) {
    EXPECT_TRUE(platform::http::is_https_or_loopback(url)) << url;
  }
}

TEST(PhraseSearchTransport, AnUnreachableServiceFails) {
  platform::ScopedTempDir dir;
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  std::filesystem::create_directories(dir.path() / "com.corvane.app");
  std::ofstream(dir.path() / "com.corvane.app" / "online.json") << R"({"cloud_url":"http://127.0.0.1:1"})";
  auto r = online::search_phrases("p", 1);
  ASSERT_FALSE(r);
  // No HTTP answer arrived, so the message has no status in parentheses, unlike a refusal. The
  // rest is the transport's wording and is left open.
  EXPECT_EQ(r.error().rfind("Phrase search failed: ", 0), 0u) << r.error();
}

}  // namespace
