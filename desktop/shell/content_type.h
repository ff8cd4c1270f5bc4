// Content types by file-name extension, for the page's files and for local
// files served to it.
#pragma once

#include <string_view>

namespace desktop::shell {

// The MIME type for `path`'s extension (compared without regard to case):
// page types (html, js, css, json, svg, png, jpeg, gif, webp, ico, fonts,
// wasm), audio (wav, mp3, m4a, mp4, aac, flac, ogg, opus, webm) and a few
// more; "application/octet-stream" for anything else.  Text types carry
// "; charset=utf-8".  Pure.
std::string_view content_type_for(std::string_view path);

// The type a local file is served with: content_type_for's audio and
// raster picture types, "application/octet-stream" for anything else (an
// HTML page, a script, a style sheet, an SVG drawing), so that with
// "X-Content-Type-Options: nosniff" no local file runs as a document, a
// script or a style.  Pure.
std::string_view local_file_type_for(std::string_view path);

}  // namespace desktop::shell
