// Where the window may go.  The window shows the app's page and nothing
// else: a navigation to any other address, another file of the app's own
// origin included (a local file under the local-file prefix is no page), is
// refused in the window, for every frame, and web links are handed to the
// user's browser instead.
#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace desktop::shell {

enum class NavigationVerdict {
  Allow,          // the app's page, or about:blank (the automation driver starts there)
  OpenInBrowser,  // an http or https address
  Refuse,         // anything else: the app's other files, file:, data:, other schemes, unparsable text
};

// Judges `uri`: the app's page only as is_app_page_address (app_origin.h)
// has it, byte for byte, so that no other spelling ("corvane://APP/...",
// "corvane://app/%69ndex.html", "corvane://app@elsewhere/index.html") is
// taken for it; a web address by its parsed scheme and host.  Pure.
NavigationVerdict judge_navigation(std::string_view uri);

// Installs the navigation rule on `view`: refused navigations and new-window
// requests are ignored, http(s) ones are opened in the browser (with a
// "[Corvane] " line on standard error when that fails).  Main thread.
void guard_navigation(WebKitWebView* view);

}  // namespace desktop::shell
