/*
 * Checks how an address is sorted into one of three verdicts: load it in the window, hand it to
 * the browser, or refuse it. The app's page is matched by its exact address, with only a query or
 * fragment allowed to follow. Web addresses go to the browser if they name a host, about:blank is
 * allowed, and the other addresses in the table are refused.
 */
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
      {"corvane://app/index.html?x=1", NavigationVerdict::Allow},
      {"corvane://app/index.html?", NavigationVerdict::Allow},
      // Only the page's own address, byte for byte: another spelling of its
      // scheme, host or path is another page (APP is an origin of its own).
      {"CORVANE://APP/index.html?x=1", NavigationVerdict::Refuse},
      {"corvane://APP/index.html", NavigationVerdict::Refuse},
      {"Corvane://app/index.html", NavigationVerdict::Refuse},
      {"corvane://app/index%2Ehtml", NavigationVerdict::Refuse},
      {"corvane://app/%69ndex.html", NavigationVerdict::Refuse},
      {"corvane://app//index.html", NavigationVerdict::Refuse},
      {"corvane://app/./index.html", NavigationVerdict::Refuse},
      {"corvane://app/index.html/", NavigationVerdict::Refuse},
      {"corvane://app/index.htmlx", NavigationVerdict::Refuse},
      {"corvane://app/index.html;x", NavigationVerdict::Refuse},
      {" corvane://app/index.html", NavigationVerdict::Refuse},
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
  // EXPECT lets the loop go on after a mismatch, so one run reports each address that is judged
  // wrongly.
  for (const Case& c : cases) EXPECT_EQ(judge_navigation(c.uri), c.verdict) << c.uri;
}

}  // namespace
}  // namespace desktop::shell
