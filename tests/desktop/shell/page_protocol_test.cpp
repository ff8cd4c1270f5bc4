/*
 * Checks the two texts that carry data from the native side to the page: the JSON envelope around
 * a command's answer, and the script that emits an event. Both take JSON text from elsewhere and
 * must parse it before use, so that a malformed value becomes an error instead of part of the
 * output.
 */
#include "desktop/shell/page_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/shell/events.h"

namespace desktop::shell {
namespace {

using nlohmann::json;

TEST(ReplyEnvelope, CarriesTheAnswerOrTheBareErrorText) {
  EXPECT_EQ(reply_envelope(std::string(R"({"bpm":128.0,"key":"A minor"})")), R"({"ok":{"bpm":128.0,"key":"A minor"}})");
  EXPECT_EQ(reply_envelope(std::string("null")), R"({"ok":null})");
  EXPECT_EQ(json::parse(reply_envelope(std::unexpected(std::string("Command nope not found"))))["error"],
            "Command nope not found");
  EXPECT_EQ(json::parse(reply_envelope(std::unexpected(std::string("quote \" and \\ stay")))).at("error"),
            "quote \" and \\ stay");
}

TEST(ReplyEnvelope, AnAnswerThatIsNotJsonBecomesAnError) {
  // The whole text must be one value: "1 2" starts with a valid number but has more after it. The
  // last case is a quoted string whose only byte is not UTF-8.
  for (const char* bad : {"", "{", "1 2", "{\"a\":1}, {\"evil\":2}", "\"\xff\""}) {
    EXPECT_EQ(json::parse(reply_envelope(std::string(bad)))["error"], "Command answer is not valid JSON") << bad;
  }
}

TEST(ReplyEnvelope, ErrorTextThatIsNotUtf8IsStillValidJson) {
  const json parsed = json::parse(error_envelope("bad \xff byte"));
  // The bytes ef bf bd are U+FFFD, the replacement character, which takes the place of the single
  // bad byte.
  EXPECT_EQ(parsed["error"], "bad \xef\xbf\xbd byte");
}

TEST(EventScript, QuotesTheNameAndRewritesThePayload) {
  auto script = event_script("import-progress", R"({ "percent" : 42.5 })");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(*script, R"(window.__CORVANE__ && window.__CORVANE__.emit("import-progress", {"percent":42.5});)");

  // The quotes in the name must come out escaped, so that the name stays inside its string literal
  // and alert(1) remains text.
  auto hostile = event_script("x\"); alert(1); (\"", "\"</script>\"");
  ASSERT_TRUE(hostile.has_value());
  EXPECT_EQ(*hostile, R"(window.__CORVANE__ && window.__CORVANE__.emit("x\"); alert(1); (\"", "</script>");)");
}

TEST(EventScript, RefusesAPayloadThatIsNotJson) {
  for (const char* bad : {"", "1); alert(1", "{\"a\":"}) {
    auto script = event_script("e", bad);
    ASSERT_FALSE(script.has_value()) << bad;
    EXPECT_EQ(script.error(), "invalid event payload: not valid JSON");
  }
}

}  // namespace
}  // namespace desktop::shell
