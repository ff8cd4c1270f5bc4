// Files dropped onto the window from outside (a file manager), reported to
// the page with their paths.  Drags that start inside the page stay the web
// view's own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace desktop::shell {

struct DropEvent {
  std::string type;                // "enter", "over", "drop" or "leave"
  std::vector<std::string> paths;  // absolute paths; filled for "drop" only
};

// The local paths named by the URIs of a "text/uri-list" drop, in order:
// "file:" URIs of this machine only (no host, "localhost" or its own name),
// percent-decoding undone.  A file of another host, or a path that is not
// valid UTF-8 and so cannot reach the page intact, is skipped with a
// "[Corvane] " line on standard error.  Pure but for those lines.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

// Takes over drags of files onto `view`: they are accepted as copies and
// reported through `report`, "enter" then "over" when a drag comes over the
// view, "leave" when it goes away without a drop, "drop" with the paths.
// Main thread; `report` is called there.
void accept_file_drops(WebKitWebView* view, std::function<void(const DropEvent&)> report);

}  // namespace desktop::shell
