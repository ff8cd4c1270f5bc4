// The HTTP client's answers against a local stand-in server: the head kept
// apart from a body that breaks off, and the status texts shown to users.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/http_stub.h"

namespace {

using testsupport::StubAnswer;

TEST(HttpStatusText, RegisteredPhraseThenTheServersThenTheNumber) {
  struct Case {
    long status;
    const char* sent;
    const char* text;
  };
  const Case cases[] = {
      {404, "", "404 Not Found"},
      {422, "", "422 Unprocessable Content"},
      {422, "Unprocessable Entity", "422 Unprocessable Content"},
      {451, "", "451 Unavailable For Legal Reasons"},
      {511, "", "511 Network Authentication Required"},
      {418, "I'm a teapot", "418 I'm a teapot"},
      {418, "", "418"},
      {599, "Network Connect Timeout", "599 Network Connect Timeout"},
      {599, "", "599"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::http::status_text(c.status, c.sent), c.text) << c.status;
}

TEST(HttpGetText, TheHeadCarriesTheServersReasonPhrase) {
  testsupport::HttpStub stub;
  stub.answer("/teapot", StubAnswer{418, "I'm a teapot", "short and stout", std::nullopt, false});
  const auto answer = platform::http::get_text(stub.base() + "/teapot");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 418);
  EXPECT_EQ(answer->reason, "I'm a teapot");
  ASSERT_TRUE(answer->body);
  EXPECT_EQ(*answer->body, "short and stout");
  EXPECT_EQ(platform::http::status_text(answer->status, answer->reason), "418 I'm a teapot");
}

TEST(HttpGetText, ABodyCutShortKeepsTheHead) {
  // Each answer announces more than it sends, then closes the connection;
  // with no body byte at all only the head's end shows that it came.
  for (const std::string sent : {"[{\"ph", ""}) {
    testsupport::HttpStub stub;
    stub.answer("/cut", StubAnswer{503, "Service Unavailable", sent, 4096, false});
    const auto answer = platform::http::get_text(stub.base() + "/cut");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->reason, "Service Unavailable");
    ASSERT_FALSE(answer->body) << sent;
    EXPECT_FALSE(answer->body.error().empty());
  }
}

TEST(HttpGetText, NoAnswerAtAllIsAnError) {
  const auto answer = platform::http::get_text("http://127.0.0.1:1/none");
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
}

}  // namespace

namespace {

// A server that sends its head and a little of the body, then nothing: the
// low-speed limit ends the transfer (a minute below 1 KB/s in use; one
// second here), keeping the head.
TEST(HttpGet, AStalledBodyEndsAtTheLowSpeedLimit) {
  testsupport::HttpStub stub;
  stub.answer("/stall", StubAnswer{.body = std::string(100000, 'x'), .stall_after = 1000});
  platform::http::RequestOptions options;
  options.low_speed = {1024, 1};
  std::size_t received = 0;
  const auto head = platform::http::get(stub.base() + "/stall", options, {}, [&](std::span<const std::uint8_t> c) {
    received += c.size();
    return std::expected<void, std::string>{};
  });
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().find("too slow"), std::string::npos) << head.error();
  EXPECT_EQ(received, 1000u);
}

TEST(HttpGet, RedirectsAreFollowedUnlessTheRequestSaysNot) {
  testsupport::HttpStub stub;
  testsupport::HttpStub elsewhere;
  elsewhere.answer("/there", StubAnswer{200, "OK", "arrived"});
  StubAnswer moved{302, "Found", "moved"};
  moved.headers = {{"Location", elsewhere.base() + "/there"}};
  stub.answer("/here", moved);
  const auto followed = platform::http::get_text(stub.base() + "/here");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body.value_or(""), "arrived");

  platform::http::RequestOptions options;
  options.follow_redirects = false;
  const auto kept = platform::http::get_text(stub.base() + "/here", options);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->body.value_or(""), "moved");
  EXPECT_EQ(elsewhere.requests().size(), 1u);
}

}  // namespace
