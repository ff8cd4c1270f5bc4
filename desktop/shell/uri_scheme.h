// The custom scheme that serves the app's origin: the embedded page files by
// path, and local files under two prefixes, each limited to its scope and
// with byte ranges so media can seek: the local-file prefix (the page's
// asset URLs, in the local-file scope) and the read prefix (the page's
// whole-file read, in the page's file scope, whose bytes so travel without
// any text encoding).
//
// Every answer carries its content security policy as a header (the page's
// for page files, content_policy.h) and "X-Content-Type-Options: nosniff";
// a local file is served with a media type or as plain bytes
// (local_file_type_for), so it never runs as a page, a script or a style.
#pragma once

#include <cstdint>
#include <span>

#include <webkit2/webkit2.h>

#include "desktop/shell/file_scope.h"
#include "desktop/shell/page_files.h"

namespace desktop::shell {

// The longest body one range answer carries; media asks again for the rest.
inline constexpr std::uint64_t kMaxRangeBytes = 4u << 20;

// The largest local file answered whole from memory, read at once on a
// background thread; a larger one is streamed from the file.
inline constexpr std::uint64_t kWholeInMemoryBytes = 64u << 20;

struct SchemeSources {
  std::span<const PageFile> page_files;
  const FileScope* local_files = nullptr;  // under kLocalFilePrefix; both must be set
  const FileScope* read_files = nullptr;   // under kReadFilePrefix
};

// Registers the scheme on `context` as secure and CORS-enabled (so module
// scripts load and the page is a secure context) and serves it from
// `sources`, which must outlive the context.  Answers: page files 200 or 404;
// local files 200, 206, 416, 403 outside the scope, 404 when missing or not a
// regular file, 400 for a malformed address; the body of a 403 or 404 for a
// local file is its error text ("forbidden path: <path>", "failed to read
// <path>: <cause>").  Local files are read off the main thread.  Main thread.
void register_app_scheme(WebKitWebContext* context, const SchemeSources* sources);

}  // namespace desktop::shell
