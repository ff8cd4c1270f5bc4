/*
 * Turns the raw bytes a child program printed into lines of well-formed UTF-8, and reads a single
 * text as a number.
 */
#include "desktop/online/program_output.h"

#include <charconv>

#include "platform/unicode.h"

namespace desktop::online {

std::vector<std::string> output_lines(std::string_view output) {
  const std::string text = platform::unicode::encode_utf8(platform::unicode::decode_utf8(output));
  const std::string_view trimmed = platform::unicode::trim_white_space(text);
  std::vector<std::string> lines;
  // Without this return blank output would give one empty line, because the loop below adds a line
  // before it tests for the end.
  if (trimmed.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = trimmed.find('\n', start);
    std::string_view line = trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::optional<double> read_decimal(std::string_view text) {
  // from_chars takes a leading minus but no plus, so one plus is dropped first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() > 1 && text[1] == '+')) {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use: "3 s" stops at the blank and is
  // refused, while "1e999" fails through ec as out of range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace desktop::online
