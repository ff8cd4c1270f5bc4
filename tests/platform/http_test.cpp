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
