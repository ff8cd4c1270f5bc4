// The one origin the window's page lives in.  The page and everything it
// loads come through the custom scheme; local files are served under a
// path prefix of the same origin, so media and pictures need no cross-origin
// rules.
#pragma once

#include <string_view>

namespace desktop::shell {

inline constexpr std::string_view kAppScheme = "corvane";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "corvane://app";
// Request paths under this prefix name a local file: the prefix, then the
// file's absolute path without its leading "/", each segment percent-encoded.
inline constexpr std::string_view kLocalFilePrefix = "/__local__/";

}  // namespace desktop::shell
