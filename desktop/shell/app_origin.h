// The one origin the window's page lives in.  The page and everything it
// loads come through the custom scheme; local files are served under a
// path prefix of the same origin, so media and pictures need no cross-origin
// rules.  The one document shown is the app's page: the window goes nowhere
// else, and only that page is given the bridge.
#pragma once

#include <string_view>

namespace desktop::shell {

inline constexpr std::string_view kAppScheme = "corvane";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "corvane://app";
// The app's page, the only document the window shows; its query and
// fragment are the page's own.
inline constexpr std::string_view kAppPagePath = "/index.html";
inline constexpr std::string_view kAppPageAddress = "corvane://app/index.html";

// Whether uri is the app's page: kAppPageAddress byte for byte, then
// nothing, a query ("?...") or a fragment ("#...").  Any other spelling is
// another page: "corvane://APP/index.html" has an origin of its own, and a
// decoding of "corvane://app/%69ndex.html" is not what the web view shows.
constexpr bool is_app_page_address(std::string_view uri) {
  if (!uri.starts_with(kAppPageAddress)) return false;
  const std::string_view rest = uri.substr(kAppPageAddress.size());
  return rest.empty() || rest.front() == '?' || rest.front() == '#';
}
// The same page as a WebKit user-content pattern (any query or fragment),
// for the scripts that only the app's page gets.  WebKit matches its host
// without regard to case, so those scripts check the address themselves.
inline constexpr const char* kAppPagePattern = "corvane://app/index.html*";
// Request paths under this prefix name a local file: the prefix, then the
// file's absolute path without its leading "/", each segment percent-encoded.
inline constexpr std::string_view kLocalFilePrefix = "/__local__/";
// Request paths under this prefix are the page's whole-file reads: the
// prefix, then the path exactly as the page gave it, percent-encoded as one
// segment ("/" as %2F).
inline constexpr std::string_view kReadFilePrefix = "/__read__/";

}  // namespace desktop::shell
