#include "desktop/shell/navigation.h"

#include <gtest/gtest.h>

namespace desktop::shell {
namespace {

TEST(Navigation, OnlyTheAppsPageStaysInTheWindow) {
  struct Case {
    const char* uri;
    NavigationVerdict verdict;
  } cases[] = {
      {"corvane://app/index.html", NavigationVerdict::Allow},
      {"corvane://app/index.html#jam", NavigationVerdict::Allow},
      {"CORVANE://APP/index.html?x=1", NavigationVerdict::Allow},
      {"corvane://app/index%2Ehtml", NavigationVerdict::Allow},
      // The app's other files, and local files served under its origin,
      // are no page of the window.
      {"corvane://app/", NavigationVerdict::Refuse},
      {"corvane://app/Index.html", NavigationVerdict::Refuse},
      {"corvane://app/favicon-cd.svg", NavigationVerdict::Refuse},
      {"corvane://app/__local__/tmp/evil.html", NavigationVerdict::Refuse},
      {"corvane://app/__local__/tmp/index.html", NavigationVerdict::Refuse},
      {"about:blank", NavigationVerdict::Allow},
      {"https://example.com/song", NavigationVerdict::OpenInBrowser},
      {"http://example.com", NavigationVerdict::OpenInBrowser},
      {"corvane://elsewhere/index.html", NavigationVerdict::Refuse},
      {"corvane://app@elsewhere/index.html", NavigationVerdict::Refuse},
      {"corvane://app:8080/index.html", NavigationVerdict::Refuse},
      {"file:///etc/passwd", NavigationVerdict::Refuse},
      {"data:text/html,<h1>hi</h1>", NavigationVerdict::Refuse},
      {"javascript:alert(1)", NavigationVerdict::Refuse},
      {"about:srcdoc", NavigationVerdict::Refuse},
      {"ftp://example.com/", NavigationVerdict::Refuse},
      {"https:///no-host", NavigationVerdict::Refuse},
      {"not a uri", NavigationVerdict::Refuse},
      {"", NavigationVerdict::Refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(judge_navigation(c.uri), c.verdict) << c.uri;
}

}  // namespace
}  // namespace desktop::shell
