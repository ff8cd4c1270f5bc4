// Where the window may go.  The page lives in the app's own origin and
// stays there: a navigation to anywhere else is refused in the window, and
// web links are handed to the user's browser instead.
#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace desktop::shell {

enum class NavigationVerdict {
  Allow,          // the app's own origin, or about:blank (the automation driver starts there)
  OpenInBrowser,  // an http or https address
  Refuse,         // anything else: file:, data:, other schemes, unparsable text
};

// Judges `uri` by its parsed scheme and host, so tricks such as
// "corvane://app@elsewhere/" are not taken for the app.  Pure.
NavigationVerdict judge_navigation(std::string_view uri);

// Installs the navigation rule on `view`: refused navigations and new-window
// requests are ignored, http(s) ones are opened in the browser (with a
// "[Corvane] " line on standard error when that fails).  Main thread.
void guard_navigation(WebKitWebView* view);

}  // namespace desktop::shell
