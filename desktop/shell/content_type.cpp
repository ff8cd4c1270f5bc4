/*
 * Maps a file name's extension to a MIME type through a fixed table, then narrows that result for
 * local files to audio and raster pictures. The returned views point to string literals, so they
 * outlive `path`.
 */
#include "desktop/shell/content_type.h"

#include <array>
#include <string>
#include <utility>

namespace desktop::shell {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
      {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"mp4", "audio/mp4"},
      {"aac", "audio/aac"},
      {"flac", "audio/flac"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"webm", "audio/webm"},
  }};

  // Cuts to the last path segment first, so that a dot in a folder name is not taken for an
  // extension: "/a.b/song" has none.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name ending in a dot, such as "song.", has no extension either.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  // Lowers ASCII letters only, whatever the locale, to match the table's lower-case keys: "MP3"
  // finds "mp3".
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

std::string_view local_file_type_for(std::string_view path) {
  const std::string_view type = content_type_for(path);
  // SVG is left out because such a drawing can carry scripts.
  const bool media = type.starts_with("audio/") || (type.starts_with("image/") && type != "image/svg+xml");
  return media ? type : "application/octet-stream";
}

}  // namespace desktop::shell
