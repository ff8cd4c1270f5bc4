/*
 * Turns a path's stem into a readable title.
 */
#include "desktop/online/file_title.h"

#include <algorithm>

#include "platform/unicode.h"

namespace desktop::online {

std::string file_title(const std::filesystem::path& path, std::string_view fallback) {
  std::string stem = path.stem().string();
  if (stem.empty() || !platform::unicode::is_valid_utf8(stem)) return std::string(fallback);
  // Swapping single bytes keeps the UTF-8 valid: ASCII marks never occur inside a multi-byte
  // character.
  std::ranges::replace(stem, '_', ' ');
  std::ranges::replace(stem, '-', ' ');
  return stem;
}

}  // namespace desktop::online
