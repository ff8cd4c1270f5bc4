#include "desktop/shell/navigation.h"

#include <gtest/gtest.h>

namespace desktop::shell {
namespace {

TEST(Navigation, OnlyTheAppsOwnOriginStaysInTheWindow) {
  struct Case {
    const char* uri;
    NavigationVerdict verdict;
  } cases[] = {
      {"corvane://app/index.html", NavigationVerdict::Allow},
      {"corvane://app/index.html#jam", NavigationVerdict::Allow},
      {"CORVANE://APP/", NavigationVerdict::Allow},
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
