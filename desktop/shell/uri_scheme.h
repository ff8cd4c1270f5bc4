// The custom scheme that serves the app's origin: the embedded page files by
// path, and local files under the local-file prefix, limited to their scope
// and with byte ranges so media can seek.
#pragma once

#include <cstdint>
#include <span>

#include <webkit2/webkit2.h>

#include "desktop/shell/file_scope.h"
#include "desktop/shell/page_files.h"

namespace desktop::shell {

// The longest body one range answer carries; media asks again for the rest.
inline constexpr std::uint64_t kMaxRangeBytes = 4u << 20;

struct SchemeSources {
  std::span<const PageFile> page_files;
  const FileScope* local_files = nullptr;
};

// Registers the scheme on `context` as secure and CORS-enabled (so module
// scripts load and the page is a secure context) and serves it from
// `sources`, which must outlive the context.  Answers: page files 200 or 404;
// local files 200, 206, 416, 403 outside the scope, 404 when missing or not a
// regular file, 400 for a malformed address.  Local files are read off the
// main thread.  Main thread.
void register_app_scheme(WebKitWebContext* context, const SchemeSources* sources);

}  // namespace desktop::shell
