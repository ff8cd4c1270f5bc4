/*
 * Looks up a page file by its exact path, with "/" standing for the index, and decompresses it
 * with Brotli.
 */
#include "desktop/shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>

namespace desktop::shell {

std::expected<std::string, std::string> read_page_file(std::span<const PageFile> files, std::string_view path) {
  if (path == "/") path = "/index.html";
  const auto found = std::find_if(files.begin(), files.end(), [&](const PageFile& f) { return f.path == path; });
  if (found == files.end()) return std::unexpected("page file not found: " + std::string(path));

  std::string contents(found->size, '\0');
  // Goes in as the room available and comes out as the bytes written. With size 100, a longer
  // stream fails to decode and one of 90 bytes fails the comparison.
  std::size_t decoded = contents.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      found->compressed.size(), found->compressed.data(), &decoded, reinterpret_cast<std::uint8_t*>(contents.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != found->size) {
    return std::unexpected("page file corrupt: " + std::string(path));
  }
  return contents;
}

}  // namespace desktop::shell
