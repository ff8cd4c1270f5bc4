// The first load of the app's page in a view made by the shell itself.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <span>
#include <string>

#include "desktop/shell/page_files.h"

namespace desktop::shell {

// The page's document from `files` with its content security policy
// (kPagePolicy) put first in its head, before anything the policy governs,
// for a load that comes with no header to carry it.  Nullopt when the
// document is missing, damaged or has no head.  Pure; safe from any thread.
std::optional<std::string> page_document_with_policy(std::span<const PageFile> files);

// Loads that document into `view` directly, at the page's own address, so
// the view need not ask the app's scheme for it (an answer that waits for
// the main loop while the window is built); the page's scripts, styles and
// every later request still come through the scheme.  Falls back to
// loading the address through the scheme when there is no such document.
// Main thread only.
void load_app_page(WebKitWebView* view, std::span<const PageFile> files);

}  // namespace desktop::shell
