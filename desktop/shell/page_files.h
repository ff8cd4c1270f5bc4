// The page's files, built with the program and stored in it Brotli-
// compressed, keyed by their path from the page's root with a leading "/"
// ("/index.html", "/assets/index-1a2b.js").
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace desktop::shell {

struct PageFile {
  std::string_view path;                      // "/index.html"
  std::size_t size;                           // bytes once decompressed
  std::span<const unsigned char> compressed;  // Brotli stream
};

// The files embedded at build time, sorted by path.  Defined in the
// generated source that the build makes from the built page.
std::span<const PageFile> embedded_page_files();

// The decompressed content of the file at `path` in `files`; "/" names
// "/index.html".  Errors: "page file not found: <path>", "page file
// corrupt: <path>".  Pure; safe from any thread.
std::expected<std::string, std::string> read_page_file(std::span<const PageFile> files, std::string_view path);

}  // namespace desktop::shell
